// EmbeddedConfig: the program's one configuration, compiled in: product, version, identifier,
// the main window, the page table, what pages may do, and the updater's settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "webshell/core/open_scope.h"
#include "webshell/core/page_permissions.h"
#include "webshell/core/page_table.h"
#include "webshell/core/shell.h"

namespace shell {

struct SemanticVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
};

// "MAJOR.MINOR.PATCH" with decimal numbers without leading zeros; nothing otherwise.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct UpdaterSettings {
  bool active = true;
  bool dialog = true;  // the shell's updater asks the user itself
  std::vector<std::string> endpoints;
  std::string public_key;  // Base64 of the two-line public-key file; see embedded_config.cpp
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
// version text); with the values compiled in it always succeeds.
struct ConfigBuild {
  std::optional<EmbeddedConfig> config;
  std::string error;
};
ConfigBuild make_embedded_config();

}  // namespace shell
