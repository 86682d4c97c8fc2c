// The program's entry: the C runtime calls main, which runs process_main.
#include <cstdlib>

#include "shell/start_application.h"

namespace {

// start_application returns only when start-up or running failed; it has said why on
// standard error.
int process_main(int /*argc*/, char** /*argv*/) {
  shell::start_application();
  return 101;
}

}  // namespace

int main(int argc, char** argv) {
  return process_main(argc, argv);
}
