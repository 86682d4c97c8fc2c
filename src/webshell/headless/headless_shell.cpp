/*
 * Implements the in-memory shell. Windows live in a map keyed by label and guarded by one mutex,
 * and everything the observer sees (windows opening and closing, events, answers) goes through a
 * FIFO queue of work that the caller drains with run_pending or run_for. create_window,
 * close_window and the emit calls only take the lock to register state or queue work; the queued
 * work then runs on the event-loop thread, where the observer is notified. Page messages enter
 * through receive_page_message and the shared page bridge, whose native hooks lead back into
 * post_event and serve_native.
 */
#include "webshell/headless/headless_shell.h"

#include <cmath>

#include "webshell/core/setup_script.h"

namespace webshell {

HeadlessShell::HeadlessShell(Observer observer, bool record_deliveries)
    : observer_(std::move(observer)), record_deliveries_(record_deliveries) {
  bridge_.shell = this;
  bridge_.invoke_key = make_invoke_key();
  // A page's own emits are serialised to compact JSON and queued exactly like the shell's emits,
  // so both kinds keep one order.
  bridge_.native.emit_from_page = [this](const WindowRef&, std::string event,
                                         std::optional<nlohmann::json> payload) {
    post_event(event, payload ? std::optional<std::string>(payload->dump()) : std::nullopt);
  };
  bridge_.native.open_address = [](const std::string&) -> std::optional<std::string> {
    // The text is returned as the refusal reason; no address is ever opened.
    return "the headless shell opens no addresses";
  };
  bridge_.native.serve = [this](const WindowRef& caller, std::string_view module,
                                std::string_view name, const nlohmann::json& args, Reply reply) {
    serve_native(caller, module, name, args, std::move(reply));
  };
}

void HeadlessShell::serve_pages(CommandHandler commands, PageInterfaceSettings settings) {
  bridge_.commands = std::move(commands);
  bridge_.settings = std::move(settings);
}

// The window's ref and page are copied under the lock, and the bridge is called only after the
// lock is released. The bridge may call back into serve_native or post, which take mutex_ again,
// and std::mutex is not recursive.
bool HeadlessShell::receive_page_message(std::string_view label, std::string_view message) {
  WindowRef ref;
  std::string page;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    // A window that create_window accepted but whose queued work has not yet run counts as not
    // open.
    if (it == windows_.end() || !it->second.created) return false;
    ref = it->second.ref;
    page = it->second.description.page;
  }
  // For a page of "index.html", the origin passed is page_origin followed by "/index.html".
  return webshell::receive_page_message(bridge_, ref, std::string(page_origin) + "/" + page,
                                        message);
}

// A window here has a label, a title and a position, and no screen, dialogs or keyboard.
void HeadlessShell::serve_native(const WindowRef& caller, std::string_view module,
                                 std::string_view name, const nlohmann::json& args, Reply reply) {
  auto fail = [&](std::string text) { reply(false, nlohmann::json(std::move(text))); };
  // Internal calls succeed with null, whether or not any window exists.
  if (module == "internal") return reply(true, nullptr);
  if (module == "dialog") return fail("the headless shell shows no dialogs");
  if (module == "globalShortcut") return fail("the headless shell has no global shortcuts");
  std::string label = text_arg(args, "label");
  // An absent or empty "label" argument means the calling window.
  if (label.empty()) label = caller.label;
  std::unique_lock lock(mutex_);
  auto it = windows_.find(label);
  // The comma expression releases the lock before replying, so a reply that posts work or
  // re-enters the shell does not block on mutex_.
  if (it == windows_.end() || !it->second.created)
    return lock.unlock(), fail("no window with label `" + label + "` is open");
  HeadlessWindow& w = it->second;
  if (name == "title") return lock.unlock(), reply(true, w.description.title);
  if (name == "setTitle") {
    w.description.title = text_arg(args, "title");
    return lock.unlock(), reply(true, nullptr);
  }
  if (name == "innerPosition") {
    nlohmann::json point{{"x", w.inner_position.x}, {"y", w.inner_position.y}};
    return lock.unlock(), reply(true, std::move(point));
  }
  // close_window takes mutex_ itself, so the lock must be released before the close branch.
  lock.unlock();
  if (name == "close") {
    close_window(label);
    return reply(true, nullptr);
  }
  fail("the operation window." + std::string(name) + " is not available in the headless shell");
}

void HeadlessShell::notify(const HeadlessNotice& notice) {
  if (observer_) observer_(notice);
}

std::optional<std::string> HeadlessShell::create_window(WindowDescription description) {
  std::string label = description.label;
  {
    std::lock_guard lock(mutex_);
    // The label is reserved here under the lock, so a second worker asking for the same label is
    // refused even before the event loop marks the first window created.
    if (windows_.count(label) != 0) return "a window with label `" + label + "` already exists";
    HeadlessWindow w;
    w.ref = WindowRef{next_id_++, label};
    w.description = description;
    if (description.position) {
      // A headless window has scale 1 and no frame: the client area starts at the position.
      w.inner_position =
          PhysicalPoint{static_cast<std::int32_t>(std::lround(description.position->x)),
                        static_cast<std::int32_t>(std::lround(description.position->y))};
    }
    windows_.emplace(label, std::move(w));
  }
  post([this, label] {
    HeadlessWindow* w = nullptr;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(label);
      // The window may have been closed before this work ran; then no opened notice is sent.
      if (it == windows_.end()) return;
      it->second.created = true;
      w = &it->second;
    }
    HeadlessNotice n;
    n.kind = HeadlessNotice::Kind::window_opened;
    n.window = w->description;
    n.inner_position = w->inner_position;
    notify(n);
  });
  return std::nullopt;
}

WindowRef HeadlessShell::open_window(WindowDescription description, PhysicalPoint inner_position) {
  std::lock_guard lock(mutex_);
  HeadlessWindow w;
  w.ref = WindowRef{next_id_++, description.label};
  w.description = std::move(description);
  w.inner_position = inner_position;
  w.created = true;
  WindowRef ref = w.ref;
  // insert_or_assign replaces any window of the same label under a new id. Queued removals and
  // answers that carry the old id then leave the new window alone.
  windows_.insert_or_assign(ref.label, std::move(w));
  return ref;
}

const HeadlessWindow* HeadlessShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

bool HeadlessShell::close_window(std::string_view label) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    id = it->second.ref.id;
  }
  // The removal is queued with the id. If the label is reopened before the work runs,
  // remove_window sees a different id and keeps the new window.
  post([this, id, name = std::string(label)] { remove_window(id, name); });
  return true;
}

bool HeadlessShell::remove_window(std::uint64_t id, const std::string& label) {
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end() || it->second.ref.id != id) return false;
    windows_.erase(it);
  }
  HeadlessNotice n;
  n.kind = HeadlessNotice::Kind::window_closed;
  n.window.label = label;
  notify(n);
  return true;
}

void HeadlessShell::request_close(std::string_view label, std::function<void(bool)> closed) {
  post([this, name = std::string(label), closed = std::move(closed)] {
    std::optional<std::uint64_t> id;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(name);
      // Only a created, closable window is removed; otherwise, or if it is gone, `closed` gets
      // false. Either way it is called on the event loop.
      if (it != windows_.end() && it->second.created && it->second.description.closable)
        id = it->second.ref.id;
    }
    closed(id && remove_window(*id, name));
  });
}

std::optional<PhysicalPoint> HeadlessShell::inner_position(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second.created) return std::nullopt;
  return it->second.inner_position;
}

void HeadlessShell::deliver_event(std::string name, std::optional<std::string> payload_json) {
  {
    std::lock_guard lock(mutex_);
    // Each event is recorded by the windows created at delivery time; a window created later never
    // sees earlier events.
    if (record_deliveries_)
      for (auto& [label, w] : windows_)
        if (w.created) w.events.push_back(DeliveredEvent{name, payload_json});
  }
  if (!observer_) return;
  HeadlessNotice n;
  n.kind = HeadlessNotice::Kind::event;
  n.event = std::move(name);
  n.payload_json = std::move(payload_json);
  notify(n);
}

// Always through the queue, so that events and answers from every thread keep one order.
void HeadlessShell::post_event(std::string_view event, std::optional<std::string> payload_json) {
  post([this, name = std::string(event), text = std::move(payload_json)]() mutable {
    deliver_event(std::move(name), std::move(text));
  });
}

void HeadlessShell::emit(std::string_view event, const std::optional<nlohmann::json>& payload) {
  post_event(event, payload ? std::optional<std::string>(payload->dump()) : std::nullopt);
}

void HeadlessShell::emit_serialized(std::string_view event, std::string payload_json) {
  post_event(event, std::move(payload_json));
}

void HeadlessShell::emit_run(std::string_view event,
                             std::function<std::optional<std::string>()> next) {
  // One queued piece of work drains `next` until it yields nothing. Its payloads therefore go out
  // back to back, with no other queued work between them.
  post([this, name = std::string(event), next = std::move(next)] {
    while (std::optional<std::string> payload = next()) deliver_event(name, std::move(payload));
  });
}

void HeadlessShell::deliver_answer(const WindowRef& caller, std::uint32_t id,
                                   nlohmann::json value) {
  auto deliver = [this, caller, id, value = std::move(value)] {
    bool open = false;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(caller.label);
      // Both the label and the id must match, so an answer meant for a closed window whose label
      // was reused is dropped, not given to the new window.
      open = it != windows_.end() && it->second.ref.id == caller.id;
      if (open && record_deliveries_) it->second.answers.push_back(DeliveredAnswer{id, value});
    }
    // A closed window's answer is dropped; the observer still learns of it, so that whoever
    // waits for it (the probe) need not wait for good.
    HeadlessNotice n;
    n.kind = open ? HeadlessNotice::Kind::answer : HeadlessNotice::Kind::answer_dropped;
    n.caller = caller;
    n.answer = DeliveredAnswer{id, value};
    notify(n);
  };
  post(std::move(deliver));
}

void HeadlessShell::ask_yes_no(std::string, std::string, std::function<void(bool)> answered) {
  // `answered` is called with false only when the queue is run, never from inside ask_yes_no.
  post([answered = std::move(answered)] { answered(false); });
}

void HeadlessShell::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // The waiter is woken after the lock is released, so it can take mutex_ at once.
  work_ready_.notify_one();
}

std::size_t HeadlessShell::pending() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void HeadlessShell::run_pending() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // The work runs without the lock, so it may post more work; the loop takes that up too and
    // returns only when the queue is empty.
    work();
  }
}

bool HeadlessShell::run_for(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    // The predicate returns at once if work is already queued, and it guards against spurious
    // wake-ups. The call returns false only when the timeout passes with the queue still empty.
    if (!work_ready_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return false;
  }
  run_pending();
  return true;
}

}  // namespace webshell
