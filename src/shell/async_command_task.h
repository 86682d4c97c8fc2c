// The task that runs one window-opening or server command on the worker pool.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>

#include "shell/command_table.h"

namespace shell {

// The one worker pool of the process, brought up by its first use.
asio::thread_pool& task_runtime();

// Reads the command's keys in order, runs its body and answers, exactly once. Never cancelled.
asio::awaitable<void> async_command_task(const CommandSpec& command, CommandMessage message,
                                         AnswerHandle answer);

// Hands a new task to the worker pool and returns at once.
void start_async_command_task(const CommandSpec& command, CommandMessage message,
                              AnswerHandle answer);

// Blocks until every task started so far has ended. A task uses the shell it answers through
// until its very end, so whoever owns a shell calls this before the shell goes (the probe at
// the end of its input, a test at its end); tasks are never cancelled, so this waits for them.
void wait_for_running_tasks();

// Whether a task that the end of the program waits for (CommandSpec::awaited_at_end, a
// submission) has started and not yet ended.
bool awaited_tasks_running();

// Blocks until no such task runs, without a bound: each of a submission's steps is bounded by
// the exchange's own limits, so it always ends. A task started meanwhile is waited for too.
void wait_for_awaited_tasks();

}  // namespace shell
