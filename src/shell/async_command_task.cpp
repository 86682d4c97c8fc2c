#include "shell/async_command_task.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

#include <asio/co_spawn.hpp>

#include "shell/read_arguments.h"

namespace shell {
namespace {

// How many tasks have started and not yet ended, and how many of them the end of the program
// waits for. Never destroyed, like the pool's threads' last steps, which may still touch it
// while the process ends.
struct RunningTasks {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t count = 0;
  std::size_t awaited = 0;
};

RunningTasks& running_tasks() {
  static RunningTasks* running = new RunningTasks;
  return *running;
}

}  // namespace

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
  RunningTasks& running = running_tasks();
  const bool awaited = command.awaited_at_end;
  {
    std::lock_guard lock(running.mutex);
    ++running.count;
    running.awaited += awaited;
  }
  // The completion runs once the task's frame, with its message and answer handle, is gone.
  asio::co_spawn(task_runtime(), async_command_task(command, std::move(message), std::move(answer)),
                 [&running, awaited](std::exception_ptr) {
                   std::lock_guard lock(running.mutex);
                   --running.count;
                   running.awaited -= awaited;
                   running.ended.notify_all();
                 });
}

void wait_for_running_tasks() {
  RunningTasks& running = running_tasks();
  std::unique_lock lock(running.mutex);
  running.ended.wait(lock, [&running] { return running.count == 0; });
}

bool awaited_tasks_running() {
  RunningTasks& running = running_tasks();
  std::lock_guard lock(running.mutex);
  return running.awaited != 0;
}

void wait_for_awaited_tasks() {
  RunningTasks& running = running_tasks();
  std::unique_lock lock(running.mutex);
  running.ended.wait(lock, [&running] { return running.awaited == 0; });
}

}  // namespace shell
