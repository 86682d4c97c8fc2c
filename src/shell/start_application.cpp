#include "shell/start_application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/command_dispatcher.h"
#include "shell/embedded_config.h"
#include "shell/instance_guard.h"
#include "shell/process_end.h"
#include "shell/update_check.h"
#include "webshell/core/documents_folder.h"
#include "webshell/core/file_scope.h"
#include "webshell/core/plain_text.h"
#include "webshell/gtk/display_loss.h"
#include "webshell/gtk/gtk_shell.h"

namespace shell {
namespace {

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
    // A display that goes (the session ends, the X server dies) ends the program with exit
    // code 1, as GDK would, but through the same end as every other, which cuts no submission.
    webshell::on_display_loss([] { end_process(1); });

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

    end_on_signals(*shell, main_window_settings().label);

    // The update check is the worker pool's first task and brings the pool up; the
    // asynchronous commands share it.
    start_update_check(*shell, config, restart_at_end);

    shell->run();
    // The main window has closed, and every window and dialog has gone with it. A submission
    // under way when its prompt went with the main window runs to its end (end_process), so
    // that the service is not left with half a sheet, though its answer has nowhere to go.
    end_process(0);
  } catch (const std::exception& e) {
    report_failure(e.what());
  }
}

}  // namespace shell
