// nats.c's blocking calls (connect, request, flush, release), each on a thread of its own, so
// that a task waiting on the network holds no worker of the runtime and no call ever waits for
// a thread that another call's stalled step holds.
#pragma once

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace server {

// Starts `job` on a new detached thread, with every signal blocked on it. Throws
// std::system_error when the system cannot start one.
void start_blocking_thread(std::function<void()> job);

// Runs `work` on a thread of its own; the awaiting task resumes on its own executor. When no
// thread can be started, the co_await throws the system's error, which ends the task's call
// with an error answer that names it.
template <typename Work>
asio::awaitable<std::invoke_result_t<Work>> run_blocking(Work work) {
  using Result = std::invoke_result_t<Work>;
  auto initiation = [](auto handler, Work work) {
    using Handler = decltype(handler);
    auto executor = asio::get_associated_executor(handler);
    struct Job {
      Handler handler;
      Work work;
    };
    auto job = std::make_shared<Job>(Job{std::move(handler), std::move(work)});
    // Back to the task with its answer, on the task's executor: the result, or the failure to
    // start the thread.
    auto answer = [executor, job](std::exception_ptr failure, Result result) {
      asio::post(executor, [job, failure, result = std::move(result)]() mutable {
        std::move(job->handler)(failure, std::move(result));
      });
    };
    try {
      start_blocking_thread(
          [job, answer, busy = asio::make_work_guard(executor)] { answer(nullptr, job->work()); });
    } catch (...) {
      answer(std::current_exception(), Result{});
    }
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                          void(std::exception_ptr, Result)>(
      std::move(initiation), asio::use_awaitable, std::move(work));
}

}  // namespace server
