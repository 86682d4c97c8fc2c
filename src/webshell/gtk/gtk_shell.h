// The window shell on GTK 3 and WebKitGTK: windows by label, each with one web view showing a
// page of the page table, the page interface's message channel, and the FIFO event loop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "webshell/core/page_bridge.h"
#include "webshell/core/page_table.h"
#include "webshell/core/shell.h"
#include "webshell/gtk/native_operations.h"

namespace webshell {

struct GtkShellSettings {
  CommandHandler command_handler;
  PageInterfaceSettings page_interface;
  std::span<const PageEntry> pages;     // served through the shell's scheme
  std::vector<std::uint8_t> icon_rgba;  // width * height * 4 bytes, or empty
  int icon_size = 0;
  bool automation = false;  // let a WebDriver session drive every web view
};

// One window of the shell. Lives on the event-loop thread once made; `ref` and `description`
// are fixed at acceptance.
struct ShellWindow {
  WindowRef ref;
  WindowDescription description;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool destroying = false;
  bool close_requested = false;  // a close request is with the page
  // Callers of request_close waiting to learn whether the window closes.
  std::vector<std::function<void(bool)>> close_waiters;
};

class GtkShell final : public Shell {
 public:
  // Main thread, after gtk_init.
  explicit GtkShell(GtkShellSettings settings);
  ~GtkShell() override;

  std::optional<std::string> create_window(WindowDescription description) override;
  bool close_window(std::string_view label) override;
  void request_close(std::string_view label, std::function<void(bool)> closed) override;
  std::optional<PhysicalPoint> inner_position(std::string_view label) override;
  void emit(std::string_view event, const std::optional<nlohmann::json>& payload) override;
  void emit_serialized(std::string_view event, std::string payload_json) override;
  void emit_run(std::string_view event, std::function<std::optional<std::string>()> next) override;
  void post(std::function<void()> work) override;
  void ask_yes_no(std::string title, std::string message,
                  std::function<void(bool)> answered) override;
  void show_message(std::string title, std::string message) override;
  void deliver_answer(const WindowRef& caller, std::uint32_t id, nlohmann::json value) override;

  // Main thread. Creates the window at once (start-up does this before the loop runs). Gives
  // an error text when the window or its web view cannot be made.
  std::optional<std::string> create_window_now(WindowDescription description);

  // Main thread. Runs the event loop until the last window has closed, or the one that ends
  // the loop (the main window); then every window still open, and every dialog, goes from the
  // screen at once, as nothing would answer it any more.
  void run();

  // Event-loop thread: used by the native operations.
  ShellWindow* find(std::string_view label);
  ShellWindow* find(const WindowRef& ref);
  std::vector<ShellWindow*> windows();
  void destroy_window(const WindowRef& ref);
  // Delivers an event to every open window; `source` is the sending window's label or empty.
  void broadcast(const std::string& event, const std::string& source,
                 const std::optional<nlohmann::json>& payload);
  // The same with the payload already written as compact JSON text.
  void broadcast_text(const std::string& event, const std::string& source,
                      const std::string& payload_json);
  // Delivers events of one name to the windows: `payloads` is a JSON array text of their
  // payloads (setup_script.h), `source` the sending window's label or empty.
  void deliver_events(const std::vector<ShellWindow*>& to, const std::string& event,
                      const std::string& source, const std::string& payloads);
  // Calls a function of fixed text in the window's page with `arguments` (a{sv}).
  void call_in_page(ShellWindow& window, const char* body, GVariant* arguments);
  // The page has decided on a close request of its window.
  void close_request_done(const WindowRef& ref, bool allow);
  WebKitWebContext* context() const { return context_; }
  const GtkShellSettings& settings() const { return settings_; }
  PageBridge& bridge() { return bridge_; }
  // Files or folders dropped onto a window grow FileScope.
  void files_dropped(const WindowRef& ref, const std::vector<std::string>& paths);

 private:
  // Takes the label for a new window under the lock, or gives the refusal text.
  std::variant<WindowRef, std::string> register_window(WindowDescription description);
  void build_window(const WindowRef& ref);
  void drain_queue();
  void on_message(ShellWindow& window, WebKitJavascriptResult* message);
  void on_window_destroyed(std::uint64_t id);
  void destroy_what_is_left();
  bool on_delete_event(std::uint64_t id);
  void setup_context();

  GtkShellSettings settings_;
  WebKitWebContext* context_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  PageBridge bridge_;
  GtkNativeOperations native_{*this};
  std::uint64_t next_id_ = 1;

  // Guarded by mutex_: the labels taken (accepted or open windows) and the work queue, so that
  // workers can claim a label and hand work over.
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  bool running_ = false;
};

}  // namespace webshell
