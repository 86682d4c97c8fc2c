// An in-memory window shell for tests and the probe: windows by label with an inner
// position, events delivered to every open window, a FIFO event loop run by the caller, and
// the same page bridge as the real windows for the messages that a page would post.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "webshell/core/page_bridge.h"
#include "webshell/core/shell.h"

namespace webshell {

struct DeliveredEvent {
  std::string name;
  std::optional<std::string> payload_json;  // compact JSON text, as a page receives it

  std::optional<nlohmann::json> payload() const {
    if (!payload_json) return std::nullopt;
    return nlohmann::json::parse(*payload_json);
  }
};

struct DeliveredAnswer {
  std::uint32_t id = 0;
  nlohmann::json value;
};

// What the headless shell reports to its observer, on the event-loop thread.
struct HeadlessNotice {
  // answer_dropped: an answer whose window had closed, so no page received it.
  enum class Kind { event, window_opened, window_closed, answer, answer_dropped };
  Kind kind = Kind::event;
  std::string event;                        // kind event
  std::optional<std::string> payload_json;  // kind event: compact JSON text
  WindowDescription window;                 // kind window_opened, window_closed (label only)
  PhysicalPoint inner_position;             // kind window_opened
  WindowRef caller;                         // kind answer, answer_dropped
  DeliveredAnswer answer;                   // kind answer, answer_dropped
};

struct HeadlessWindow {
  WindowRef ref;
  WindowDescription description;
  PhysicalPoint inner_position;
  bool created = false;  // accepted windows become created when the event loop takes them up
  // What reached the window; kept only when the shell records deliveries.
  std::vector<DeliveredEvent> events;
  std::vector<DeliveredAnswer> answers;
};

class HeadlessShell final : public Shell {
 public:
  using Observer = std::function<void(const HeadlessNotice&)>;

  // The thread that runs run_pending and run_for is the event-loop thread. Without
  // `record_deliveries` the windows keep no events and answers: only the observer sees them,
  // so that a long run (the probe) does not hold everything it ever delivered.
  explicit HeadlessShell(Observer observer = {}, bool record_deliveries = true);

  std::optional<std::string> create_window(WindowDescription description) override;
  bool close_window(std::string_view label) override;
  // There is no page to ask: a close request closes any window that is closable, as a page
  // that cannot decide lets its window go in the GTK shell.
  void request_close(std::string_view label, std::function<void(bool)> closed) override;
  std::optional<PhysicalPoint> inner_position(std::string_view label) override;
  void emit(std::string_view event, const std::optional<nlohmann::json>& payload) override;
  void emit_serialized(std::string_view event, std::string payload_json) override;
  void emit_run(std::string_view event, std::function<std::optional<std::string>()> next) override;
  void post(std::function<void()> work) override;
  // There is no user to ask: every question is answered No, on the event loop.
  void ask_yes_no(std::string title, std::string message,
                  std::function<void(bool)> answered) override;
  // Nor anyone to tell: a message goes nowhere.
  void show_message(std::string, std::string) override {}
  void deliver_answer(const WindowRef& caller, std::uint32_t id, nlohmann::json value) override;

  // Event-loop thread. Opens a window at once, with the inner position given.
  WindowRef open_window(WindowDescription description, PhysicalPoint inner_position);

  // Event-loop thread. The open window with the label, if any. The entry stays where it is
  // until the window closes on this thread; the look-up itself takes the lock, since workers
  // add windows meanwhile.
  const HeadlessWindow* window(std::string_view label) const;

  // Event-loop thread. What the bridge serves: the command handler for the pages' commands and
  // the page interface's settings. Until then a command is answered with an error.
  void serve_pages(CommandHandler commands, PageInterfaceSettings settings);
  // The key that a page's message must carry.
  const std::string& invoke_key() const { return bridge_.invoke_key; }
  // Event-loop thread. A message as the page of the window with the label posts it, through
  // the page bridge. False when no such window is open or the bridge dropped the message.
  bool receive_page_message(std::string_view label, std::string_view message);

  // Any thread. How many pieces of work wait in the queue.
  std::size_t pending();

  // Event-loop thread. Runs queued work, including work queued meanwhile, until none is left.
  void run_pending();

  // Event-loop thread. Waits up to `timeout` for work to arrive, then runs what is queued.
  // False when nothing arrived in time.
  bool run_for(std::chrono::milliseconds timeout);

 private:
  void notify(const HeadlessNotice& notice);
  // Event-loop thread. Removes the window with the label if it is still the one with the id,
  // and tells the observer; false when it had gone already.
  bool remove_window(std::uint64_t id, const std::string& label);
  void post_event(std::string_view event, std::optional<std::string> payload_json);
  void deliver_event(std::string name, std::optional<std::string> payload_json);
  void serve_native(const WindowRef& caller, std::string_view module, std::string_view name,
                    const nlohmann::json& args, Reply reply);

  Observer observer_;
  bool record_deliveries_ = true;
  PageBridge bridge_;
  std::uint64_t next_id_ = 1;

  // Guarded by mutex_: the labels taken (so that workers can test and register a label),
  // and the work queue.
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, HeadlessWindow, std::less<>> windows_;
};

}  // namespace webshell
