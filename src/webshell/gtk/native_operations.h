// The operations of the page interface that need the platform, served with GTK: dialogs,
// window state and titles, shortcuts (the keys of the registering window), and handing an
// address to the system's default handler. The page bridge in webshell/core has checked their
// permissions before they arrive here; everything else a page may do is served there.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "webshell/core/page_bridge.h"
#include "webshell/core/shell.h"
#include "webshell/gtk/shortcut_text.h"

namespace webshell {

class GtkShell;

class GtkNativeOperations {
 public:
  explicit GtkNativeOperations(GtkShell& shell) : shell_(shell) {}
  GtkNativeOperations(const GtkNativeOperations&) = delete;
  GtkNativeOperations& operator=(const GtkNativeOperations&) = delete;

  // Event-loop thread. The modules "dialog", "window", "globalShortcut" and "internal".
  void serve(const WindowRef& caller, std::string_view module, std::string_view name,
             const nlohmann::json& args, Reply reply);

  std::optional<std::string> open_address(const std::string& address);

  // Event-loop thread. Releases what belongs to a window that is going away (its shortcuts).
  void window_closed(const WindowRef& ref);
  // Event-loop thread. The window's page has been replaced (loaded again, or another page):
  // the shortcuts of the page before go with it, as their handlers did, so that the new page
  // registers its own.
  void page_replaced(const WindowRef& ref);

  // Event-loop thread. A key pressed in the window, before its web view has it: true when it
  // is a shortcut that the window's page registered, which then goes to the page's handler
  // and not to the page's content.
  bool key_pressed(const WindowRef& window, const GdkEventKey& event);

 private:
  void serve_dialog(const WindowRef& caller, std::string_view name, const nlohmann::json& args,
                    Reply reply);
  void serve_shortcut(const WindowRef& caller, std::string_view name, const nlohmann::json& args,
                      Reply reply);
  void serve_window(const WindowRef& caller, std::string_view name, const nlohmann::json& args,
                    Reply reply);

  struct Shortcut {
    WindowRef owner;
    std::string text;  // as the page wrote it, handed back to its handler
  };
  GtkShell& shell_;
  // (window id, key) -> the shortcut that the window's page registered. Each window has its
  // own: a shortcut acts only on the keys that X gives that window.
  std::map<std::pair<std::uint64_t, ShortcutKey>, Shortcut> shortcuts_;
};

}  // namespace webshell
