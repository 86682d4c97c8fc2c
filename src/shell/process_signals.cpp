/*
 * Installs SIG_IGN as the disposition of SIGXFSZ, with an empty handler mask.
 */
#include "shell/process_signals.h"

#include <signal.h>

namespace shell {

void set_up_process_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace shell
