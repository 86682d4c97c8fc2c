#include "shell/process_end.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/async_command_task.h"
#include "shell/instance_guard.h"
#include "shell/update_install.h"
#include "webshell/core/plain_text.h"

namespace shell {
namespace {

// How the process is to end, as first asked for.
struct Ending {
  bool asked = false;
  int exit_code = 0;
  int signal = 0;  // ends by this signal's default action; 0: by exit_code
  std::optional<std::filesystem::path> restart;
};

std::mutex ending_mutex;
Ending ending;  // guarded by ending_mutex

void ask_for_ending(int exit_code, int signal) {
  std::lock_guard lock(ending_mutex);
  // A signal says how the process ended to whoever started it, and starts nothing after it.
  if (ending.asked && (signal == 0 || ending.signal != 0)) return;
  ending.asked = true;
  ending.exit_code = exit_code;
  ending.signal = signal;
}

void notice(const std::string& text) {
  std::fprintf(stderr, "tallyhall: %s\n", webshell::trace_line(text).c_str());
  std::fflush(stderr);
}

[[noreturn]] void end_by_signal(int number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
  std::_Exit(128 + number);  // a signal whose default action does not end the process
}

[[noreturn]] void finish() {
  release_instance_guard();
  if (awaited_tasks_running()) {
    notice("a timesheet is being submitted: the program ends once it has been sent");
    wait_for_awaited_tasks();
  }
  // The first thread here ends the process; any other stays here until it has. Never
  // destroyed, as the threads that wait on it are never woken.
  static std::mutex* last_step = new std::mutex;
  last_step->lock();
  Ending how;
  {
    std::lock_guard lock(ending_mutex);
    how = ending;
  }
  if (how.signal == 0 && how.restart) {
    if (std::string failed = start_program_again(*how.restart); !failed.empty())
      notice("update check: " + failed);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  if (how.signal != 0) end_by_signal(how.signal);
  std::_Exit(how.exit_code);
}

// -- terminating signals ------------------------------------------------------------------

int signal_pipe[2] = {-1, -1};
std::atomic<bool> signal_taken{false};
static_assert(std::atomic<bool>::is_always_lock_free, "touched from a signal handler");

// Only what is safe in a signal handler: the first signal is written to the pipe, where the
// watcher thread takes it up; a later one ends the process at once by its default action.
extern "C" void on_end_signal(int number) {
  if (signal_taken.exchange(true)) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(number, &default_action, nullptr);
    raise(number);  // delivered as the handler returns, if it is this handler's own signal
    return;
  }
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] ssize_t written = write(signal_pipe[1], &byte, 1);
  errno = saved;
}

void watch_end_signals(webshell::Shell* shell, std::string main_label) {
  unsigned char number = 0;
  for (;;) {
    ssize_t n = read(signal_pipe[0], &number, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
  ask_for_ending(0, number);
  // The windows go from the screen, as after the main window's close, while this thread waits.
  shell->post([shell, main_label] { shell->close_window(main_label); });
  finish();
}

}  // namespace

void end_process(int exit_code) {
  ask_for_ending(exit_code, 0);
  finish();
}

void restart_at_end(const std::filesystem::path& program) {
  std::lock_guard lock(ending_mutex);
  ending.restart = program;
}

void end_on_signals(webshell::Shell& shell, std::string main_label) {
  if (pipe2(signal_pipe, O_CLOEXEC) != 0) {
    notice("terminating signals end the program at once: no pipe for them");
    return;
  }
  std::thread(watch_end_signals, &shell, std::move(main_label)).detach();
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    // A signal that the program was started with ignored (nohup's SIGHUP, SIGINT in a
    // background job) stays ignored, as its starter meant.
    struct sigaction before {};
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
}

}  // namespace shell
