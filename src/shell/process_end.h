// How the process ends, whichever way it goes: the main window's close, the restart after an
// installed update, a terminating signal, the loss of the display, a start that fails, a second
// start. Each goes through end_process, which never cuts a submission (docs/window-shell.md,
// "The end of the program").
#pragma once

#include <filesystem>
#include <string>

#include "webshell/core/shell.h"

namespace shell {

// Any thread; never returns. Gives the instance guard up, so that a start made from now on
// opens a main window of its own; waits, without a bound, for the tasks that the end waits for
// (a submission, CommandSpec::awaited_at_end); starts the program that restart_at_end named;
// and ends the process with `exit_code`. Of several threads that end the process at once, the
// first ending asked for holds, except that a signal's ending takes an exit code's place.
[[noreturn]] void end_process(int exit_code);

// Any thread. The end that follows, unless a signal ends the process, starts `program` anew
// with this process's arguments and environment once its wait is over.
void restart_at_end(const std::filesystem::path& program);

// Main thread, once the shell has its main window. SIGTERM, SIGINT and SIGHUP end the process
// as a close of the main window would, without its page's question: the main window (label
// `main_label`) is closed and every window goes with it, a submission under way runs to its
// end, and the process then ends by the signal's default action, so that its parent sees which
// signal ended it. A further such signal ends the process at once, without waiting. A signal
// that the process was started with ignored stays ignored.
void end_on_signals(webshell::Shell& shell, std::string main_label);

}  // namespace shell
