// A headless shell with a main window, and a way to make one page call and wait for its answer.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/async_command_task.h"
#include "shell/command_dispatcher.h"
#include "webshell/headless/headless_shell.h"

namespace shell_test {

struct Answer {
  bool ok = false;
  nlohmann::json value;
};

struct CallFixture {
  std::vector<webshell::HeadlessNotice> notices;
  webshell::HeadlessShell app{[this](const webshell::HeadlessNotice& n) { notices.push_back(n); }};
  webshell::WindowRef main_ref;
  std::uint32_t next_id = 1;

  CallFixture() {
    webshell::WindowDescription d;
    d.label = "main";
    d.page = "index.html";
    main_ref = app.open_window(d, webshell::PhysicalPoint{-1280, 40});
  }

  // The tasks answer through the shell to their last step, so the shell goes after them.
  ~CallFixture() { shell::wait_for_running_tasks(); }

  // Sends the call from the window `from` and gives its answer handle without waiting.
  shell::AnswerHandle send(const std::string& name, nlohmann::json args,
                           const webshell::WindowRef& from) {
    shell::CommandMessage m{name, std::move(args), &app, from};
    shell::AnswerHandle h{&app, from, next_id, next_id + 1};
    next_id += 2;
    shell::command_dispatcher(std::move(m), h);
    return h;
  }

  // Runs the event loop until the answer for `h` has arrived in the caller's window.
  std::optional<Answer> wait(const shell::AnswerHandle& h,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      app.run_pending();
      if (const auto* w = app.window(h.caller.label); w && w->ref.id == h.caller.id) {
        for (const auto& a : w->answers) {
          if (a.id == h.success_id) return Answer{true, a.value};
          if (a.id == h.error_id) return Answer{false, a.value};
        }
      }
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      app.run_for(std::chrono::milliseconds(20));
    }
  }

  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto answer = wait(send(name, std::move(args), main_ref));
    EXPECT_TRUE(answer.has_value()) << name << " was not answered";
    return answer.value_or(Answer{});
  }
};

}  // namespace shell_test
