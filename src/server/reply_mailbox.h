// Where the NATS client's delivery thread leaves a call's reply messages and the end of its
// subscription, and where the call's task waits for them with a deadline, holding no thread.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

namespace server {

// Everything in it is touched on its strand only: `strand` is the executor of the waiting task,
// which must be a strand.
struct ReplyMailbox {
  explicit ReplyMailbox(asio::any_io_executor on) : strand(on), wake(on) {}

  asio::any_io_executor strand;
  asio::steady_timer wake;  // cancelled when a message or the end arrives
  std::deque<std::string> messages;
  bool ended = false;
};

// Any thread: hand over a message's payload, or the end of the subscription.
void deliver_message(const std::shared_ptr<ReplyMailbox>& mailbox, std::string payload);
void deliver_end(const std::shared_ptr<ReplyMailbox>& mailbox);

struct Reply {
  // lost: the subscription ended because the connection was lost (set by the exchange frame,
  // which knows the connection).
  enum class Kind { message, ended, deadline, lost };
  Kind kind = Kind::deadline;
  std::string payload;  // kind message; kind lost: the reason of the call's error result
};

// On the mailbox's strand. The deadline is set at the start of this wait; a message or end
// that is ready when it passes is taken, not the deadline.
asio::awaitable<Reply> next_reply(ReplyMailbox& mailbox, std::chrono::steady_clock::duration limit);

}  // namespace server
