// The wait for a call's next reply: messages and the end handed over from other threads, the
// deadline of each wait, and a message that is there when the deadline passes.
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "server/reply_mailbox.h"

namespace {

using namespace std::chrono_literals;
using server::Reply;
using Clock = std::chrono::steady_clock;

struct MailboxTest : ::testing::Test {
  asio::thread_pool pool{2};
  asio::any_io_executor strand = asio::make_strand(pool);
  std::shared_ptr<server::ReplyMailbox> mailbox = std::make_shared<server::ReplyMailbox>(strand);

  std::future<Reply> wait(Clock::duration limit) {
    return asio::co_spawn(strand, server::next_reply(*mailbox, limit), asio::use_future);
  }
};

TEST_F(MailboxTest, MessagesHeldBeforeTheWaitComeFirstInArrivalOrderThenTheEnd) {
  server::deliver_message(mailbox, "one");
  server::deliver_message(mailbox, "two");
  server::deliver_end(mailbox);
  for (const char* expected : {"one", "two"}) {
    Reply r = wait(1s).get();
    EXPECT_EQ(r.kind, Reply::Kind::message);
    EXPECT_EQ(r.payload, expected);
  }
  EXPECT_EQ(wait(1s).get().kind, Reply::Kind::ended);
  EXPECT_EQ(wait(1s).get().kind, Reply::Kind::ended);
}

TEST_F(MailboxTest, AMessageFromAnotherThreadEndsTheWaitAtOnce) {
  auto started = Clock::now();
  auto reply = wait(5s);
  std::thread([this] {
    std::this_thread::sleep_for(50ms);
    server::deliver_message(mailbox, "late");
  }).join();
  EXPECT_EQ(reply.get().payload, "late");
  EXPECT_LT(Clock::now() - started, 2s);
}

TEST_F(MailboxTest, EachWaitHasItsOwnDeadline) {
  auto started = Clock::now();
  EXPECT_EQ(wait(150ms).get().kind, Reply::Kind::deadline);
  EXPECT_GE(Clock::now() - started, 150ms);
  // The second wait is not cut short by the first one's deadline.
  auto second = Clock::now();
  auto reply = wait(300ms);
  std::this_thread::sleep_for(200ms);
  server::deliver_message(mailbox, "in time");
  EXPECT_EQ(reply.get().payload, "in time");
  EXPECT_GE(Clock::now() - second, 200ms);
}

TEST_F(MailboxTest, AMessageHandedOverBeforeTheDeadlineIsDecidedIsTaken) {
  // The strand is busy past the deadline; the message arrives after the deadline's time but
  // before the waiting task looks again.
  auto reply = wait(100ms);
  asio::post(strand, [] { std::this_thread::sleep_for(400ms); });
  std::this_thread::sleep_for(200ms);
  server::deliver_message(mailbox, "ready");
  Reply r = reply.get();
  EXPECT_EQ(r.kind, Reply::Kind::message);
  EXPECT_EQ(r.payload, "ready");
}

}  // namespace
