// EmbeddedConfig: the program's one configuration, compiled in: product, version, identifier,
// the main window, the page table, what pages may do, and the updater's settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/semantic_version.h"
#include "webshell/core/open_scope.h"
#include "webshell/core/page_permissions.h"
#include "webshell/core/page_table.h"
#include "webshell/core/shell.h"

namespace shell {

struct UpdaterSettings {
  bool active = true;
  bool dialog = true;  // the updater asks the user itself
  // One HTTPS address: the release server's host, a build setting, and the fixed path.
  std::vector<std::string> endpoints;
  // The `update public key`: Base64 of the whole two-line minisign public-key file (152
  // characters), a build setting.
  std::string public_key;
  std::string install_mode = "passive";
};

struct EmbeddedConfig {
  std::string product_name;
  std::string version_text;
  SemanticVersion version;
  std::string identifier;
  std::vector<webshell::WindowDescription> windows;  // the main window
  std::span<const webshell::PageEntry> pages;
  std::span<const webshell::PageOperation> page_permissions;
  // FileScope's four patterns live with their matcher (webshell::make_file_scope); they are
  // made when the shell starts, once "$DOCUMENT" can be resolved.
  webshell::OpenScope open_scope;
  UpdaterSettings updater;
  // The default icon of every window: window_icon_size squared RGBA pixels.
  std::vector<std::uint8_t> window_icon;
  int window_icon_size = 0;
};

// The main window's settings: label "main", page "index.html", title "Tallyhall", inner size
// 1300 x 820, minimum 1080 x 520, placed by the system, resizable, every box present.
webshell::WindowDescription main_window_settings();

// Builds the configuration. Gives the reason when a built-in value cannot be read (the
// version text, the release server's host); with the values compiled in it succeeds. A build
// with automation takes the release server's host and the update public key from
// TALLYHALL_UPDATE_HOST and TALLYHALL_UPDATE_PUBLIC_KEY when they are set, so that tests can
// point the update check at a server of their own.
struct ConfigBuild {
  std::optional<EmbeddedConfig> config;
  std::string error;
};
ConfigBuild make_embedded_config();

}  // namespace shell
