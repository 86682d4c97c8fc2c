#include "shell/embedded_config.h"

#include <charconv>

#include "webshell/core/window_icon.h"

namespace shell {
namespace {

constexpr const char* product_name = "Quillmar Tallyhall";
// Set once, by the project's version in CMakeLists.txt.
constexpr const char* version_text = TALLYHALL_VERSION;
constexpr const char* identifier = "com.quillmar.tallyhall";

// The release server's host is a setting of ours; the path is fixed by the updater's
// contract with the release server.
constexpr const char* update_endpoint =
    "https://releases.quillmar.example/tallyhall-client/release.json";

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::uint32_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start || (at - start > 1 && text[start] == '0')) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + at, *parts[i]);
    if (ec != std::errc() || end != text.data() + at) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  return v;
}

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
  c.updater.endpoints = {update_endpoint};
  // The update public key arrives with the update check, which is built separately; until
  // then no update is ever fetched or verified.
  c.window_icon = webshell::draw_window_icon();
  c.window_icon_size = webshell::window_icon_size;
  build.config = std::move(c);
  return build;
}

}  // namespace shell
