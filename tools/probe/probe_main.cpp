// tallyhall-probe: the real dispatcher, tasks and server exchange over the headless shell.
// Reads one JSON call per line on standard input and writes, per call, a line for each event
// emitted and each window opened or closed, then the answer. The program's own traces go to
// standard error, so that standard output holds only these lines.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/command_dispatcher.h"
#include "webshell/headless/headless_shell.h"

namespace {

using ordered = nlohmann::ordered_json;

FILE* probe_out = nullptr;

void print_line(const ordered& line) {
  std::string text = line.dump();
  std::fprintf(probe_out, "%s\n", text.c_str());
  std::fflush(probe_out);
}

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
  // Keep the real standard output for the probe's lines; everything else written to standard
  // output from here on lands on standard error.
  int out_fd = dup(STDOUT_FILENO);
  probe_out = fdopen(out_fd, "w");
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);

  std::optional<nlohmann::json> answer;
  bool answer_ok = false;
  std::uint32_t awaited_success = 0;

  webshell::HeadlessShell app([&](const webshell::HeadlessNotice& n) {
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
        answer = n.answer.value;
        answer_ok = n.answer.id == awaited_success;
        break;
    }
  });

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
    nlohmann::json call = nlohmann::json::parse(text, nullptr, false);
    if (call.is_discarded() || !call.is_object() || !call.contains("cmd") ||
        !call["cmd"].is_string()) {
      reply["id"] = call.is_object() && call.contains("id") ? ordered::parse(call["id"].dump())
                                                            : ordered(nullptr);
      reply["err"] =
          "the probe reads lines of the form {\"id\": N, \"cmd\": NAME, \"args\": {...}}";
      print_line(reply);
      continue;
    }
    reply["id"] = ordered::parse(call.value("id", nlohmann::json(nullptr)).dump());
    std::string label = call.contains("window") && call["window"].is_string()
                            ? call["window"].get<std::string>()
                            : "main";
    const webshell::HeadlessWindow* caller = app.window(label);
    if (caller == nullptr) {
      reply["err"] = "no window with label `" + label + "` is open";
      print_line(reply);
      continue;
    }
    shell::CommandMessage message;
    message.name = call["cmd"].get<std::string>();
    if (call.contains("args")) message.arguments = call["args"];
    message.app = &app;
    message.caller = caller->ref;
    shell::AnswerHandle handle{&app, caller->ref, next_id, next_id + 1};
    next_id += 2;
    awaited_success = handle.success_id;
    answer.reset();

    shell::command_dispatcher(std::move(message), handle);
    app.run_pending();
    while (!answer) app.run_for(std::chrono::milliseconds(50));
    app.run_pending();  // what the call handed to the event loop after its answer

    reply[answer_ok ? "ok" : "err"] = ordered::parse(answer->dump());
    print_line(reply);
  }
  return 0;
}
