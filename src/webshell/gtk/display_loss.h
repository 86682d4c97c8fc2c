// What the process does when its connection to the X server is lost: the display has gone
// (the session ended, the X server died), and with it every window.
#pragma once

#include <functional>

namespace webshell {

// Main thread, after gtk_init. From now on a lost X connection runs `lost` on the thread that
// found it, in place of GDK's own handler, which ends the process at once with exit code 1.
// `lost` should end the process; if it returns, the process ends with exit code 1.
void on_display_loss(std::function<void()> lost);

}  // namespace webshell
