#include "webshell/gtk/keyboard_focus.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace webshell {
namespace {

// Whether `inner` is `outer` or lies inside it, walking up from `inner` towards the root.
bool is_within(Display* x, Window inner, Window outer) {
  for (Window at = inner; at != None;) {
    if (at == outer) return true;
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, at, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    if (at == root) return false;
    at = parent;
  }
  return false;
}

// The deepest window under the pointer on the screen of `root`, or None when the pointer is on
// another screen.
Window window_under_pointer(Display* x, Window root) {
  for (Window at = root;;) {
    Window pointer_root = None;
    Window child = None;
    int root_x = 0, root_y = 0, x_in = 0, y_in = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(x, at, &pointer_root, &child, &root_x, &root_y, &x_in, &y_in, &buttons))
      return None;
    if (child == None) return at;
    at = child;
  }
}

}  // namespace

bool holds_keyboard_focus(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return gtk_window_is_active(GTK_WINDOW(window));
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window own = GDK_WINDOW_XID(gdk);
  const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(gdk)));
  // A window that goes away meanwhile must not end the program with an X error.
  gdk_x11_display_error_trap_push(display);
  Window focus = None;
  int revert_to = 0;
  XGetInputFocus(x, &focus, &revert_to);
  bool holds = false;
  if (focus == None) {
    // The server throws the keys away.
  } else if (focus != PointerRoot && is_within(x, focus, own)) {
    // The focus rests on the window or on a window inside it: every key comes here.
    holds = true;
  } else {
    // X's own rule: a key goes to the window under the pointer when that lies inside the focus
    // window, else to the focus window. PointerRoot, which X has when no window manager sets a
    // focus and which focus-follows-mouse managers leave, stands for the root of the pointer's
    // screen, so the window under the pointer gets the keys. Another client's window, or
    // another of the program's windows (a prompt over this one), under the pointer takes them.
    const Window under = window_under_pointer(x, root);
    holds = under != None && is_within(x, under, own) &&
            (focus == PointerRoot || is_within(x, own, focus));
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return holds;
}

}  // namespace webshell
