// The instance guard on Linux: one running instance per user, held with a lock file in the
// user's runtime folder; later starts hand their command line to it over a Unix-domain
// socket and end. See docs/instance-guard.md.
#pragma once

#include <string>

#include "webshell/core/shell.h"

namespace shell {

// Main thread, at start-up, before the display is opened and before any window exists.
// Either takes the guard (the first instance), or relays this start's working directory and
// command line to the running instance and ends the process with exit code 0, or returns
// without a guard when none can be had (the runtime folder is unusable, or an instance holds
// the lock but has no socket to receive on, or the socket is held by another user).
void set_up_instance_guard(const std::string& identifier);

// Once the shell exists: relayed starts are read on a thread of the guard's own and handed
// to on_second_instance on the event loop. Does nothing without a guard.
void receive_second_starts(webshell::Shell& app, std::string product_name);

// Any thread, at any time, more than once: gives the guard up, so that the next start is the
// first instance again (at exit, and before an update starts the new program). Relayed
// starts are no longer received.
void release_instance_guard();

}  // namespace shell
