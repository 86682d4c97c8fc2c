// The one interface through which the back end reaches windows, events and the event loop.
// The GTK backend and the headless backend implement it; nothing else of theirs is visible.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace webshell {

// One open window. The id is unique for the life of the process, so an answer meant for a
// window that has closed never reaches a later window with the same label.
struct WindowRef {
  std::uint64_t id = 0;
  std::string label;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPoint {
  double x = 0;
  double y = 0;
};

struct PhysicalPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// What a new window looks like. Sizes and the position are logical pixels; the position is
// the top-left corner of the frame, and no position lets the window system place it.
struct WindowDescription {
  std::string label;
  std::string page;  // a page of the page table, e.g. "index.html"
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPoint> position;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool always_on_top = false;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool maximized = false;
  bool fullscreen = false;
  bool file_drop = true;
  // The main window's close request goes to its page, which allows or cancels it.
  bool close_request_to_page = false;
  // The main window: once it has gone, the event loop ends and the program with it, whatever
  // other windows (prompts, which mean nothing without it) are still open. Without it the loop
  // ends when the last window has gone.
  bool ends_event_loop = false;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Any thread. Refuses a label that a window already has (a window accepted but not yet made
  // counts), otherwise registers the label and hands the creation to the event loop without
  // waiting for it. Gives the refusal text, or nothing when the window was accepted.
  virtual std::optional<std::string> create_window(WindowDescription description) = 0;

  // Event-loop thread. Closes the window with the label; no close request reaches its page.
  // The window goes away on the event loop after the caller has returned. False when no
  // window has the label.
  virtual bool close_window(std::string_view label) = 0;

  // Any thread. Asks the window with the label to close as a user's close request would: a
  // window whose close request goes to its page closes only if its page allows it, any other
  // closes unless it is not closable. `closed` runs once on the event-loop thread: with true
  // as the window goes away (before the event loop may end because it was the last one), with
  // false when it stays open or no window with the label is open. A page that never decides
  // never calls it.
  virtual void request_close(std::string_view label, std::function<void(bool)> closed) = 0;

  // Event-loop thread. The top-left corner of the window's client area on the screen, in
  // physical pixels; nothing when no window has the label or its position is unknown.
  virtual std::optional<PhysicalPoint> inner_position(std::string_view label) = 0;

  // Any thread. Delivers an event, with no source window, to every open window. Events and
  // answers reach the windows in the order in which they were handed to the shell.
  virtual void emit(std::string_view event, const std::optional<nlohmann::json>& payload) = 0;

  // Any thread. Like emit, with the payload already written as compact JSON text, which is
  // what the windows receive: callers that send many events (a sheet's rows) build the text
  // once and no JSON value is made. A backend that keeps text overrides this.
  virtual void emit_serialized(std::string_view event, std::string payload_json) {
    emit(event, nlohmann::json::parse(payload_json));
  }

  // Any thread. A run of events of one name, delivered one after another in the order that
  // `next` gives their payloads (compact JSON text), until it gives nothing. Each payload is
  // made only when its event is delivered, so a long run (a sheet's rows) is never held as
  // events all at once; what is handed over after the run follows all of it.
  virtual void emit_run(std::string_view event,
                        std::function<std::optional<std::string>()> next) = 0;

  // Any thread. Hands work to the event loop; work is taken up in the order handed over.
  virtual void post(std::function<void()> work) = 0;

  // Any thread. Asks the user a question of the program's own (not of a page) in a box with
  // the buttons Yes and No, without blocking the event loop. `answered` runs later on the
  // event-loop thread with true for Yes; it never runs when the program ends first.
  virtual void ask_yes_no(std::string title, std::string message,
                          std::function<void(bool)> answered) = 0;

  // Any thread. Tells the user something of the program's own in a box with an OK button,
  // without blocking the event loop. The box stays until the user closes it or the program ends.
  virtual void show_message(std::string title, std::string message) = 0;

  // Any thread. Calls the function that the caller's page registered under `id` with `value`.
  // Dropped without a message when that window has closed.
  virtual void deliver_answer(const WindowRef& caller, std::uint32_t id, nlohmann::json value) = 0;
};

}  // namespace webshell
