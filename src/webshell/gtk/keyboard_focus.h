// Whether a window holds the keyboard focus, as the X server has it now.
#pragma once

#include <gtk/gtk.h>

namespace webshell {

// True when the X server's input focus is the toplevel `window` or a window inside it. Unlike
// GTK's own idea (the window's "active" state), this does not go false while a key grab is
// active, which GTK reports as the focus leaving, nor lag behind the server by the focus
// events not yet taken up. Without an X11 window it falls back to GTK's idea.
bool holds_keyboard_focus(GtkWidget* window);

}  // namespace webshell
