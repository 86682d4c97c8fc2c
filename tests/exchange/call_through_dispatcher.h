// Page calls made through the real dispatcher over the headless shell, so that argument
// reading and the shape of the answer are part of what the exchange tests check.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/async_command_task.h"
#include "shell/command_dispatcher.h"
#include "webshell/headless/headless_shell.h"

namespace exchange_test {

struct PageAnswer {
  bool ok = false;
  nlohmann::json value;
};

struct Page {
  webshell::HeadlessShell app;
  webshell::WindowRef main;
  std::uint32_t next_id = 1;

  Page() {
    webshell::WindowDescription d;
    d.label = "main";
    d.page = "index.html";
    main = app.open_window(d, webshell::PhysicalPoint{100, 50});
  }

  // The tasks answer through the shell to their last step, so the shell goes after them.
  ~Page() { shell::wait_for_running_tasks(); }

  shell::AnswerHandle send(const std::string& name, nlohmann::json args) {
    shell::AnswerHandle handle{&app, main, next_id, next_id + 1};
    next_id += 2;
    shell::command_dispatcher(shell::CommandMessage{name, std::move(args), &app, main}, handle);
    return handle;
  }

  std::optional<PageAnswer> wait(const shell::AnswerHandle& handle,
                                 std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      app.run_pending();
      for (const auto& a : app.window("main")->answers) {
        if (a.id == handle.success_id) return PageAnswer{true, a.value};
        if (a.id == handle.error_id) return PageAnswer{false, a.value};
      }
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      app.run_for(std::chrono::milliseconds(10));
    }
  }

  // The call's success value; a refused or unanswered call is a test failure (null value).
  nlohmann::json call(const std::string& name, nlohmann::json args) {
    auto answer = wait(send(name, std::move(args)));
    if (!answer || !answer->ok) {
      ADD_FAILURE() << name << " was "
                    << (answer ? "refused: " + answer->value.dump() : "not answered");
      return nullptr;
    }
    return answer->value;
  }
};

inline nlohmann::json login(const std::string& user, const std::string& pass = "pw",
                            bool debug_server = false) {
  return {{"user", user}, {"pass", pass}, {"version", "0.7.0"}, {"debugServer", debug_server}};
}

}  // namespace exchange_test
