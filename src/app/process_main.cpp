// The program's entry: the C runtime calls main, which runs process_main.
#include <cstdlib>

#include "shell/process_end.h"
#include "shell/process_signals.h"
#include "shell/start_application.h"

namespace {

// The runtime's start-up (signal dispositions, before any thread exists), then the
// application. start_application returns only when start-up or running failed; it has said
// why on standard error. The process then ends as it ends every other way (end_process),
// since running may have failed with a submission under way.
int process_main(int /*argc*/, char** /*argv*/) {
  shell::set_up_process_signals();
  shell::start_application();
  shell::end_process(101);
}

}  // namespace

int main(int argc, char** argv) {
  return process_main(argc, argv);
}
