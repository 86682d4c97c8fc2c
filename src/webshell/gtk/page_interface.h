// The shell's page interface served in C++: files, paths, dialogs, events, windows, global
// shortcuts, the application's name and version, opening addresses and notifications. Every
// PagePermissions, FileScope and OpenScope check is made here, never only in the page.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/core/file_scope.h"
#include "webshell/core/open_scope.h"
#include "webshell/core/page_table.h"
#include "webshell/core/shell.h"

namespace webshell {

class GtkShell;
struct ShellWindow;

struct PageInterfaceSettings {
  std::string app_name;
  std::string app_version;
  std::string shell_version;
  std::string documents_folder;  // ends with the separator; empty when there is none
  FileScope file_scope;          // grows with picked and dropped files
  OpenScope open_scope;
  std::span<const PageEntry> pages;  // served through the shell's scheme
};

// The outcome of one operation: a value, an error text, or later (a dialog still open).
struct OperationResult {
  enum class Kind { value, error, pending };
  Kind kind = Kind::value;
  nlohmann::json value;
  static OperationResult ok(nlohmann::json v) { return {Kind::value, std::move(v)}; }
  static OperationResult fail(std::string text) { return {Kind::error, std::move(text)}; }
  static OperationResult later() { return {Kind::pending, nullptr}; }
};

using Reply = std::function<void(bool ok, nlohmann::json value)>;

class PageInterface {
 public:
  PageInterface(GtkShell& shell, PageInterfaceSettings settings);
  ~PageInterface();

  // Event-loop thread. Serves one operation of `caller`'s page. `reply` is called once, at
  // once or when a dialog is answered.
  void serve(ShellWindow& caller, const std::string& operation, const nlohmann::json& args,
             Reply reply);

  // Event-loop thread. Forgets what belongs to a window that is going away (its shortcuts).
  void window_closed(const WindowRef& ref);

  const PageInterfaceSettings& settings() const { return settings_; }

  // Files or folders dropped onto a window grow FileScope.
  void files_dropped(ShellWindow& window, const std::vector<std::string>& paths);

 private:
  void serve_shortcut(ShellWindow& caller, const std::string& name, const nlohmann::json& args,
                      Reply reply);
  void serve_window(ShellWindow& caller, const std::string& name, const nlohmann::json& args,
                    Reply reply);
  static void shortcut_pressed(const char* accelerator, void* data);

  struct State;
  GtkShell& shell_;
  PageInterfaceSettings settings_;
  std::unique_ptr<State> state_;
};

}  // namespace webshell
