// An in-memory window shell for tests and the probe: windows by label with an inner
// position, events delivered to every open window, and a FIFO event loop run by the caller.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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
  enum class Kind { event, window_opened, window_closed, answer };
  Kind kind = Kind::event;
  std::string event;                        // kind event
  std::optional<std::string> payload_json;  // kind event: compact JSON text
  WindowDescription window;                 // kind window_opened, window_closed (label only)
  PhysicalPoint inner_position;             // kind window_opened
  WindowRef caller;                         // kind answer
  DeliveredAnswer answer;                   // kind answer
};

struct HeadlessWindow {
  WindowRef ref;
  WindowDescription description;
  PhysicalPoint inner_position;
  bool created = false;  // accepted windows become created when the event loop takes them up
  std::vector<DeliveredEvent> events;
  std::vector<DeliveredAnswer> answers;
};

class HeadlessShell final : public Shell {
 public:
  using Observer = std::function<void(const HeadlessNotice&)>;

  // The thread that runs run_pending and run_for is the event-loop thread.
  explicit HeadlessShell(Observer observer = {});

  std::optional<std::string> create_window(WindowDescription description) override;
  bool has_window(std::string_view label) override;
  bool close_window(std::string_view label) override;
  std::optional<PhysicalPoint> inner_position(std::string_view label) override;
  void emit(std::string_view event, const std::optional<nlohmann::json>& payload) override;
  void emit_serialized(std::string_view event, std::string payload_json) override;
  void post(std::function<void()> work) override;
  void deliver_answer(const WindowRef& caller, std::uint32_t id, nlohmann::json value) override;

  // Event-loop thread. Opens a window at once, with the inner position given.
  WindowRef open_window(WindowDescription description, PhysicalPoint inner_position);

  // Event-loop thread. The open window with the label, if any.
  const HeadlessWindow* window(std::string_view label) const;

  // Event-loop thread. Runs queued work, including work queued meanwhile, until none is left.
  void run_pending();

  // Event-loop thread. Waits up to `timeout` for work to arrive, then runs what is queued.
  // False when nothing arrived in time.
  bool run_for(std::chrono::milliseconds timeout);

 private:
  void notify(const HeadlessNotice& notice);
  void post_event(std::string_view event, std::optional<std::string> payload_json);
  void deliver_event(std::string name, std::optional<std::string> payload_json);

  Observer observer_;
  std::uint64_t next_id_ = 1;

  // Guarded by mutex_: the labels taken (so that workers can test and register a label),
  // and the work queue.
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, HeadlessWindow, std::less<>> windows_;
};

}  // namespace webshell
