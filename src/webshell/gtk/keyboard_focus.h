// Whether a window holds the keyboard focus, as the X server has it now.
#pragma once

#include <gtk/gtk.h>

namespace webshell {

// True when the X server gives the keys to the toplevel `window` or a window inside it: its
// input focus rests there, or it is PointerRoot (or a window around this one) and the pointer
// is over this window. False when the focus is None, or another client's or another of the
// program's windows gets the keys. Unlike GTK's own idea (the window's "active" state), this
// does not lag behind the server by the focus events not yet taken up, nor miss the focus
// moves that GTK hears of no change for (a prompt closing while the pointer rests on this
// window, with no window manager). Without an X11 window it falls back to GTK's idea.
bool holds_keyboard_focus(GtkWidget* window);

}  // namespace webshell
