#include "shell/embedded_config.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "shell/https_fetch.h"
#include "webshell/core/window_icon.h"

namespace shell {
namespace {

constexpr const char* product_name = "Quillmar Tallyhall";
// Set once, by the project's version in CMakeLists.txt.
constexpr const char* version_text = TALLYHALL_VERSION;
constexpr const char* identifier = "com.quillmar.tallyhall";

// Build settings (CMake cache variables TALLYHALL_UPDATE_HOST, TALLYHALL_UPDATE_PUBLIC_KEY).
constexpr const char* update_host = TALLYHALL_UPDATE_HOST;
constexpr const char* update_public_key = TALLYHALL_UPDATE_PUBLIC_KEY;

// The path is fixed by the updater's contract with the release server.
constexpr std::string_view update_path = "/tallyhall-client/release.json";

std::string build_setting(const char* variable, const char* built_in) {
#ifdef TALLYHALL_AUTOMATION
  if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
#else
  (void)variable;
#endif
  return built_in;
}

// The endpoint for a host ("name" or "name:port"), or the reason why the host makes no plain
// HTTPS address of the release file: the host may not bring a user, a path or a query along.
std::string update_endpoint(const std::string& host, std::string& error) {
  std::string endpoint = "https://" + host + std::string(update_path);
  HttpsAddress address = read_https_address(endpoint);
  if (!address.error.empty())
    error = address.error;
  else if (address.path != update_path || address.has_extras)
    error = "it is not a host name with an optional port";
  if (!error.empty()) error = "the release server's host `" + host + "` is not usable: " + error;
  return endpoint;
}

}  // namespace

webshell::WindowDescription main_window_settings() {
  webshell::WindowDescription d;
  d.label = "main";
  d.page = "index.html";
  d.title = "Tallyhall";
  d.inner_size = {1300, 820};
  d.min_inner_size = webshell::LogicalSize{1080, 520};
  d.position = std::nullopt;  // the system places it; not centred
  d.resizable = true;
  d.maximizable = true;
  d.minimizable = true;
  d.closable = true;
  d.fullscreen = false;
  d.focus = true;
  d.maximized = false;
  d.visible = true;
  d.decorations = true;
  d.always_on_top = false;
  d.skip_taskbar = false;
  d.file_drop = true;
  d.close_request_to_page = true;
  d.ends_event_loop = true;
  return d;
}

ConfigBuild make_embedded_config() {
  ConfigBuild build;
  auto version = parse_semantic_version(version_text);
  if (!version) {
    build.error =
        std::string("the built-in version ") + version_text + " is not a semantic version";
    return build;
  }
  EmbeddedConfig c;
  c.product_name = product_name;
  c.version_text = version_text;
  c.version = *version;
  c.identifier = identifier;
  c.windows.push_back(main_window_settings());
  c.pages = webshell::embedded_pages();
  c.page_permissions = webshell::page_operations();
  c.open_scope = webshell::make_open_scope();
  std::string endpoint =
      update_endpoint(build_setting("TALLYHALL_UPDATE_HOST", update_host), build.error);
  if (!build.error.empty()) return build;
  c.updater.endpoints = {endpoint};
  c.updater.public_key = build_setting("TALLYHALL_UPDATE_PUBLIC_KEY", update_public_key);
  c.window_icon = webshell::draw_window_icon();
  c.window_icon_size = webshell::window_icon_size;
  build.config = std::move(c);
  return build;
}

}  // namespace shell
