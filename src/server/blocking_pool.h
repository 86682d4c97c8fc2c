// The server subsystem's own small thread pool for nats.c's blocking calls (connect, request,
// flush, release), so that a task waiting on the network holds no worker of the runtime.
#pragma once

#include <type_traits>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace server {

asio::thread_pool& blocking_pool();

// Runs `work` on the blocking pool; the awaiting task resumes on its own executor.
template <typename Work>
asio::awaitable<std::invoke_result_t<Work>> run_blocking(Work work) {
  using Result = std::invoke_result_t<Work>;
  co_return co_await asio::co_spawn(
      blocking_pool(),
      [work = std::move(work)]() mutable -> asio::awaitable<Result> { co_return work(); },
      asio::use_awaitable);
}

}  // namespace server
