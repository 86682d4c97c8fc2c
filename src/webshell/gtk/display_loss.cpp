#include "webshell/gtk/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <utility>

namespace webshell {
namespace {

// Set once on the main thread, before the event loop runs; never destroyed, as the handler may
// run while the process ends.
std::function<void()>* lost_action = nullptr;

// Xlib ends the process itself if this returns.
int on_io_error(Display*) {
  if (lost_action != nullptr && *lost_action) (*lost_action)();
  _exit(1);
}

}  // namespace

void on_display_loss(std::function<void()> lost) {
  if (lost_action == nullptr) lost_action = new std::function<void()>;
  *lost_action = std::move(lost);
  // GDK set its own handler when it opened the display; this one takes its place.
  XSetIOErrorHandler(on_io_error);
}

}  // namespace webshell
