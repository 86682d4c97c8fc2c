// The program's start-up: assembles the shell with the command dispatcher and EmbeddedConfig,
// opens the main window and hands the main thread to the event loop.
#pragma once

namespace shell {

// Returns only when start-up or running fails, after writing the failure to standard error;
// after a successful start the process ends from within the shell when its last window closes.
void start_application();

}  // namespace shell
