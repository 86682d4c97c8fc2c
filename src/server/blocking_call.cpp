#include "server/blocking_call.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace server {

void start_blocking_thread(std::function<void()> job) {
  // The new thread inherits the mask in force here: with every signal blocked, no
  // process-directed signal lands in the middle of a nats.c call, and connect_within unblocks
  // only its own interrupt while the connect runs.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    std::thread(std::move(job)).detach();
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace server
