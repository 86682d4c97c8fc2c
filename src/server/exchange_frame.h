// The frame that every server command follows: its own connection, request id and reply
// subject, the subscription made before the request, the check of the direct response, the
// wait for reply messages with a deadline set before every wait, and the release.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "server/exchange_settings.h"
#include "server/nats_calls.h"
#include "server/reply_mailbox.h"
#include "server/server_commands.h"

namespace server {

// Each wait of a call for its next message or for the end of its subscription.
inline constexpr std::chrono::seconds reply_wait_limit{10};

// ["!ERROR!", reason]
using Answer = std::vector<std::string>;
Answer error_result(std::string reason);

std::string subject_prefix(bool debug_server);
// 16 characters from A-Z, a-z and 0-9, from the system's random source.
std::string random_id();
// user ^'pass'^ version ^ request id; every piece inserted unchanged. The payload is sent
// with its length, so nothing in it can end it early or reach the protocol.
std::string credential_payload(const Credentials& credentials, std::string_view request_id);

// prefix + part + user + "-" + last: a call's reply subject (part ".send-user-data.", say, and
// the request id last) and the submission's punch subject (the transaction id last). Every
// subject that holds text from outside is made here, before anything is sent with it. The
// log-in name may add tokens ("a.b" gives two), `last` must be one token, and the whole must be
// a literal subject (subject_rules.h); nullopt otherwise.
std::optional<std::string> user_subject(std::string_view prefix, std::string_view part,
                                        std::string_view user, std::string_view last);

// The reason of the error result when the log-in name cannot stand in a subject; the call
// ends with it before it connects. The log-in prompts show it as "Invalid credentials": no
// account can have such a name.
inline constexpr std::string_view unusable_user_name_reason =
    "Error: INVALID_LOGIN: the user name cannot stand in a message subject";

// The reason of an error result when a payload is not UTF-8 text, or when a failure marker
// comes without a reason.
inline constexpr std::string_view not_utf8_reason = "Error: the server's reply is not UTF-8 text";
inline constexpr std::string_view no_reason_given =
    "Error: the server reported a failure without a reason";

// The direct response decides only whether the call fails: its reason when field 1 contains
// "!ERROR!" (or the payload is not UTF-8), nothing otherwise.
std::optional<std::string> direct_response_failure(std::string_view payload);

// One call's hold on the server. Released on a blocking thread by `release_call`; the
// destructor releases at once only if a failure skipped that.
struct ExchangeCall {
  ExchangeSettings settings;
  natsConnection* connection = nullptr;
  natsSubscription* subscription = nullptr;
  std::shared_ptr<ReplyMailbox> mailbox;

  ExchangeCall() = default;
  ExchangeCall(const ExchangeCall&) = delete;
  ExchangeCall& operator=(const ExchangeCall&) = delete;
  ~ExchangeCall();
};

// Each step gives the reason of the call's error result when it fails.
// Connecting prints "Error: " + the client error text when it fails; it ends within the
// connection time-out, whatever the server does. Must run on a strand.
asio::awaitable<std::optional<std::string>> connect_call(ExchangeCall& call);
// Must run on a strand: the mailbox is bound to the caller's executor.
asio::awaitable<std::optional<std::string>> subscribe_call(ExchangeCall& call,
                                                           const std::string& subject,
                                                           bool limit_one);
// The request and the check of its direct response.
asio::awaitable<std::optional<std::string>> request_call(ExchangeCall& call,
                                                         const std::string& subject,
                                                         std::string payload);
asio::awaitable<std::optional<std::string>> flush_call(ExchangeCall& call);
// A publish without reply subject, then a flush.
asio::awaitable<std::optional<std::string>> publish_and_flush_call(ExchangeCall& call,
                                                                   const std::string& subject,
                                                                   std::string payload);
asio::awaitable<Reply> wait_reply(ExchangeCall& call);
asio::awaitable<void> release_call(ExchangeCall& call);

// Runs `body` on a new strand of the caller's executor, so that it and its mailbox's
// deliveries never run at the same time.
template <typename Result>
asio::awaitable<Result> on_own_strand(asio::awaitable<Result> body);

}  // namespace server

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

template <typename Result>
asio::awaitable<Result> server::on_own_strand(asio::awaitable<Result> body) {
  auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::co_spawn(asio::make_strand(executor), std::move(body),
                                    asio::use_awaitable);
}
