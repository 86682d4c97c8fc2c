#include "shell/async_command_task.h"

#include <algorithm>
#include <exception>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "shell/read_arguments.h"

namespace shell {

asio::thread_pool& task_runtime() {
  static asio::thread_pool pool(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
  return pool;
}

asio::awaitable<void> async_command_task(const CommandSpec& command, CommandMessage message,
                                         AnswerHandle answer) {
  ArgumentsRead read = read_arguments(command, message);
  if (!read.error.empty()) {
    send_answer(answer, failure(std::move(read.error)));
    co_return;
  }
  Outcome outcome;
  try {
    outcome = co_await command.task(std::move(read.values));
  } catch (const std::exception& e) {
    outcome = failure(std::string("command ") + message.name + " failed: " + e.what());
  }
  send_answer(answer, std::move(outcome));
}

void start_async_command_task(const CommandSpec& command, CommandMessage message,
                              AnswerHandle answer) {
  asio::co_spawn(task_runtime(), async_command_task(command, std::move(message), std::move(answer)),
                 asio::detached);
}

}  // namespace shell
