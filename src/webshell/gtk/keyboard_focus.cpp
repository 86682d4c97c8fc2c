#include "webshell/gtk/keyboard_focus.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace webshell {

bool holds_keyboard_focus(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return gtk_window_is_active(GTK_WINDOW(window));
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window own = GDK_WINDOW_XID(gdk);
  // A window that goes away meanwhile must not end the program with an X error.
  gdk_x11_display_error_trap_push(display);
  Window at = None;
  int revert_to = 0;
  XGetInputFocus(x, &at, &revert_to);
  bool inside = false;
  // The focus may rest on a window inside the toplevel: walk up towards the root.
  while (at != None && at != PointerRoot) {
    if (at == own) {
      inside = true;
      break;
    }
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, at, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (at == root) break;
    at = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return inside;
}

}  // namespace webshell
