#include "shell/start_application.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/async_command_task.h"
#include "shell/command_dispatcher.h"
#include "shell/embedded_config.h"
#include "shell/instance_guard.h"
#include "shell/update_check.h"
#include "webshell/core/documents_folder.h"
#include "webshell/core/file_scope.h"
#include "webshell/core/plain_text.h"
#include "webshell/gtk/gtk_shell.h"

namespace shell {
namespace {

// How long the process waits, once its windows have gone, for the tasks still running: a
// submission of a long sheet takes a few seconds, each of its waits for the server at most 10.
constexpr std::chrono::seconds task_end_bound{60};

void report_failure(const std::string& description) {
  std::fprintf(stderr, "tallyhall: error while running the application: %s\n",
               webshell::trace_line(description).c_str());
  std::fflush(stderr);
}

bool automation_requested() {
#ifdef TALLYHALL_AUTOMATION
  // WebKitWebDriver starts the program with this variable set and passes nothing else.
  return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
#else
  return false;
#endif
}

std::string shell_version() {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace

void start_application() {
  try {
    ConfigBuild build = make_embedded_config();
    if (!build.config) return report_failure(build.error);
    const EmbeddedConfig& config = *build.config;

    // Before the display is opened: a second start relays its command line and ends here,
    // without ever connecting to the X server.
    set_up_instance_guard(config.identifier);

    // The event loop on the main thread, on X11 so that windows can be placed.
    setenv("GDK_BACKEND", "x11", 1);
    if (!gtk_init_check(nullptr, nullptr))
      return report_failure("the display cannot be opened (is DISPLAY set?)");

    // The page interface's scopes.
    webshell::GtkShellSettings settings;
    settings.command_handler = command_dispatcher;
    auto documents = webshell::documents_folder();
    settings.page_interface.app_name = config.product_name;
    settings.page_interface.app_version = config.version_text;
    settings.page_interface.shell_version = shell_version();
    settings.page_interface.documents_folder =
        webshell::documents_folder_with_separator().value_or("");
    settings.page_interface.file_scope = webshell::make_file_scope(documents);
    settings.page_interface.open_scope = config.open_scope;
    settings.pages = config.pages;
    settings.icon_rgba = config.window_icon;
    settings.icon_size = config.window_icon_size;
    settings.automation = automation_requested();

    auto shell = std::make_unique<webshell::GtkShell>(std::move(settings));
    receive_second_starts(*shell, config.product_name);
    for (const auto& window : config.windows) {
      if (auto error = shell->create_window_now(window)) return report_failure(*error);
    }

    // The update check is the worker pool's first task and brings the pool up; the
    // asynchronous commands share it.
    start_update_check(*shell, config, release_instance_guard);

    shell->run();
    // The main window has closed, and every window and dialog has gone with it. The guard goes
    // first, so that a start made from now on opens a main window of its own. Tasks still
    // running are never cancelled: a submission under way when its prompt went with the main
    // window runs to its end, so that the service is not left with half a sheet, though its
    // answer has nowhere to go. One still running after task_end_bound (a list that a server
    // sends slowly, row by row) is cut off.
    release_instance_guard();
    if (!wait_for_running_tasks(task_end_bound))
      std::fprintf(stderr, "tallyhall: ended with tasks still running after %lld s\n",
                   static_cast<long long>(task_end_bound.count()));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  } catch (const std::exception& e) {
    report_failure(e.what());
  }
}

}  // namespace shell
