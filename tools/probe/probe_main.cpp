// tallyhall-probe: the real dispatcher, tasks and server exchange over the headless shell.
// Reads one JSON call per line on standard input and writes, per call, a line for each event
// emitted and each window opened or closed, then the answer. A line names a command ("cmd") or
// an operation of the page interface ("op"); either goes through the same page bridge as a
// window's page. The program's own traces go to standard error, so that standard output holds
// only these lines.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/async_command_task.h"
#include "shell/command_dispatcher.h"
#include "shell/process_signals.h"
#include "webshell/core/documents_folder.h"
#include "webshell/core/json_reader.h"
#include "webshell/headless/headless_shell.h"

namespace {

using ordered = nlohmann::ordered_json;

FILE* probe_out = nullptr;

void print_line(const ordered& line) {
  std::string text = line.dump();
  std::fprintf(probe_out, "%s\n", text.c_str());
  std::fflush(probe_out);
}

constexpr const char* line_form =
    "the probe reads lines of the form {\"id\": N, \"cmd\": NAME, \"args\": {...}}";

ordered window_line(const webshell::HeadlessNotice& n, const char* what) {
  ordered line;
  line["window"] = what;
  line["label"] = n.window.label;
  if (n.kind == webshell::HeadlessNotice::Kind::window_opened) {
    const auto& d = n.window;
    line["page"] = d.page;
    line["title"] = d.title;
    line["x"] = n.inner_position.x;
    line["y"] = n.inner_position.y;
    line["width"] = d.inner_size.width;
    line["height"] = d.inner_size.height;
    line["resizable"] = d.resizable;
    line["minimizable"] = d.minimizable;
    line["maximizable"] = d.maximizable;
    line["closable"] = d.closable;
    line["alwaysOnTop"] = d.always_on_top;
    line["focus"] = d.focus;
  }
  return line;
}

}  // namespace

int main() {
  // As in the program: a write past a file-size limit fails with an answer instead of ending
  // the probe.
  shell::set_up_process_signals();

  // Keep the real standard output for the probe's lines; everything else written to standard
  // output from here on lands on standard error.
  int out_fd = dup(STDOUT_FILENO);
  probe_out = fdopen(out_fd, "w");
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);

  std::optional<nlohmann::json> answer;
  bool answer_ok = false;
  bool answer_dropped = false;
  std::uint32_t awaited_success = 0;

  // The windows keep nothing: every delivery is printed as it happens.
  webshell::HeadlessShell app(
      [&](const webshell::HeadlessNotice& n) {
        using Kind = webshell::HeadlessNotice::Kind;
        switch (n.kind) {
          case Kind::event: {
            ordered line;
            line["event"] = n.event;
            if (n.payload_json) line["payload"] = ordered::parse(*n.payload_json);
            print_line(line);
            break;
          }
          case Kind::window_opened:
            print_line(window_line(n, "opened"));
            break;
          case Kind::window_closed:
            print_line(window_line(n, "closed"));
            break;
          case Kind::answer:
          case Kind::answer_dropped:
            answer = n.answer.value;
            answer_ok = n.answer.id == awaited_success;
            answer_dropped = n.kind == Kind::answer_dropped;
            break;
        }
      },
      false);
  webshell::PageInterfaceSettings pages;
  pages.documents_folder = webshell::documents_folder_with_separator().value_or("");
  pages.file_scope = webshell::make_file_scope(webshell::documents_folder());
  pages.open_scope = webshell::make_open_scope();
  app.serve_pages(shell::command_dispatcher, std::move(pages));

  // The commands see only the main window's label and position; its other settings belong to
  // the real window shell.
  webshell::WindowDescription main_window;
  main_window.label = "main";
  main_window.page = "index.html";
  app.open_window(main_window, webshell::PhysicalPoint{100, 50});

  std::uint32_t next_id = 1;
  std::string text;
  while (std::getline(std::cin, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    ordered reply;
    webshell::JsonRead read = webshell::read_json(text);
    const nlohmann::json* call = read ? &*read.value : nullptr;
    auto has_text = [&](const char* key) {
      return call->contains(key) && (*call)[key].is_string();
    };
    if (call == nullptr || !call->is_object() || !(has_text("cmd") || has_text("op"))) {
      reply["id"] = call != nullptr && call->is_object() && call->contains("id")
                        ? ordered::parse((*call)["id"].dump())
                        : ordered(nullptr);
      reply["err"] = call == nullptr ? std::string(line_form) + ": " + read.error : line_form;
      print_line(reply);
      continue;
    }
    reply["id"] = ordered::parse(call->value("id", nlohmann::json(nullptr)).dump());
    std::string label = has_text("window") ? (*call)["window"].get<std::string>() : "main";

    // The message as the page's setup script would post it.
    nlohmann::json message = nlohmann::json::object();
    message["key"] = app.invoke_key();
    message["callback"] = next_id;
    message["error"] = next_id + 1;
    if (has_text("op"))
      message["op"] = (*call)["op"];
    else
      message["cmd"] = (*call)["cmd"];
    if (call->contains("args")) message["args"] = (*call)["args"];
    awaited_success = next_id;
    next_id += 2;
    answer.reset();

    if (!app.receive_page_message(label, message.dump())) {
      reply["err"] = "no window with label `" + label + "` is open";
      print_line(reply);
      continue;
    }
    app.run_pending();
    while (!answer) app.run_for(std::chrono::milliseconds(50));
    app.run_pending();  // what the call handed to the event loop after its answer

    reply[answer_ok ? "ok" : "err"] = ordered::parse(answer->dump());
    // The calling window closed before its answer came: no page would have received it.
    if (answer_dropped) reply["dropped"] = true;
    print_line(reply);
  }
  // Tasks answer through the shell to their last step: the shell goes only after them.
  shell::wait_for_running_tasks();
  return 0;
}
