// The operations of the page interface that need the platform, served with GTK: dialogs,
// window state and titles, global shortcuts (keybinder), and handing an address to the
// system's default handler. The page bridge in webshell/core has checked their permissions
// before they arrive here; everything else a page may do is served there.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webshell/core/page_bridge.h"
#include "webshell/core/shell.h"

namespace webshell {

class GtkShell;

class GtkNativeOperations {
 public:
  explicit GtkNativeOperations(GtkShell& shell) : shell_(shell) {}
  ~GtkNativeOperations();
  GtkNativeOperations(const GtkNativeOperations&) = delete;
  GtkNativeOperations& operator=(const GtkNativeOperations&) = delete;

  // Event-loop thread. The modules "dialog", "window", "globalShortcut" and "internal".
  void serve(const WindowRef& caller, std::string_view module, std::string_view name,
             const nlohmann::json& args, Reply reply);

  std::optional<std::string> open_address(const std::string& address);

  // Event-loop thread. Releases what belongs to a window that is going away (its shortcuts).
  void window_closed(const WindowRef& ref);

 private:
  void serve_dialog(const WindowRef& caller, std::string_view name, const nlohmann::json& args,
                    Reply reply);
  void serve_shortcut(const WindowRef& caller, std::string_view name, const nlohmann::json& args,
                      Reply reply);
  void serve_window(const WindowRef& caller, std::string_view name, const nlohmann::json& args,
                    Reply reply);
  static void shortcut_pressed(const char* accelerator, void* data);

  struct Shortcut {
    WindowRef owner;
    std::string text;  // as the page wrote it, handed back to its handler
  };
  GtkShell& shell_;
  // Accelerator -> the window that registered it. keybinder calls back with the accelerator.
  std::map<std::string, Shortcut> shortcuts_;
  bool keybinder_ready_ = false;
};

}  // namespace webshell
