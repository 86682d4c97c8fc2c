// The update check at start: one task on the worker pool that fetches the release manifest,
// asks the user about a newer version, and on Yes downloads, verifies and installs the package
// and offers to restart. Every failure ends the check with a notice on standard error and the
// shell's own update-status event; the user sees nothing of it.
#pragma once

#include <filesystem>
#include <functional>

#include "shell/embedded_config.h"
#include "webshell/core/shell.h"

namespace shell {

// The event that reports the check's progress to the windows, where no page listens to it.
// Its payload is {"status": S} with S one of "PENDING" (downloading), "UPTODATE", "DONE"
// (installed), or "ERROR", which adds "error" with the failure's text.
inline constexpr const char* update_status_event = "tallyhall://update-status";

// Brings the worker pool up and starts the check on it as its first task, returning at once;
// starts no check unless the updater is active with its dialog. The shell must outlive the
// task (it lives until the process ends). `restart` runs on the event loop as the main window
// goes after Yes to the restart, with the program file that now holds the new version: the end
// of the process, which follows, is to start it (restart_at_end).
void start_update_check(webshell::Shell& shell, const EmbeddedConfig& config,
                        std::function<void(const std::filesystem::path&)> restart);

}  // namespace shell
