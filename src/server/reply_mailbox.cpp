#include "server/reply_mailbox.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace server {

void deliver_message(const std::shared_ptr<ReplyMailbox>& mailbox, std::string payload) {
  asio::post(mailbox->strand, [mailbox, payload = std::move(payload)]() mutable {
    mailbox->messages.push_back(std::move(payload));
    mailbox->wake.cancel();
  });
}

void deliver_end(const std::shared_ptr<ReplyMailbox>& mailbox) {
  asio::post(mailbox->strand, [mailbox] {
    mailbox->ended = true;
    mailbox->wake.cancel();
  });
}

asio::awaitable<Reply> next_reply(ReplyMailbox& mailbox,
                                  std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool let_deliveries_in = true;
  for (;;) {
    if (!mailbox.messages.empty()) {
      Reply reply{Reply::Kind::message, std::move(mailbox.messages.front())};
      mailbox.messages.pop_front();
      co_return reply;
    }
    if (mailbox.ended) co_return Reply{Reply::Kind::ended, {}};
    if (std::chrono::steady_clock::now() >= deadline) {
      // Deliveries already handed to the strand when the deadline passed go first: a message
      // that was there in time is taken, not the deadline.
      if (std::exchange(let_deliveries_in, false)) {
        co_await asio::post(mailbox.strand, asio::use_awaitable);
        continue;
      }
      co_return Reply{Reply::Kind::deadline, {}};
    }
    // Deliveries run on the same strand, so one cannot slip in between the checks above and
    // the start of this wait: either it ran before them, or it cancels this wait.
    mailbox.wake.expires_at(deadline);
    std::error_code ignored;
    co_await mailbox.wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

}  // namespace server
