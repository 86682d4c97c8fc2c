/*
 * Carries out the steps of one call's exchange with the message server. Each step is a coroutine
 * that fills or reads an ExchangeCall and turns a failure into the reason that ends the call. The
 * blocking client calls (request, flush, publish, release) run through run_blocking, so the
 * caller's strand is not held while they wait. Connecting goes through connect_within instead,
 * which bounds it by a deadline. A call connects, subscribes to its reply subject before it
 * requests, waits for replies through its mailbox, and then releases; the destructor releases only
 * what release_call has not already cleared.
 */
#include "server/exchange_frame.h"
#include "webshell/core/plain_text.h"

#include <random>

#include "server/blocking_call.h"
#include "server/connect_deadline.h"
#include "server/reply_grammar.h"
#include "server/standard_output.h"
#include "server/subject_rules.h"

namespace server {

Answer error_result(std::string reason) {
  return {"!ERROR!", std::move(reason)};
}

std::string subject_prefix(bool debug_server) {
  return debug_server ? "dbg-timesheet" : "timesheet";
}

// The alphabet has 62 characters, so `pick` ranges over indexes 0 to 61 and each character of the
// id is drawn independently.
std::string random_id() {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;  // the system's random source, read for every character
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string id(16, ' ');
  for (char& c : id) c = alphabet[pick(source)];
  return id;
}

// For example, user "ann", pass "pw", version "3" and id "X" give "ann^'pw'^3^X".
std::string credential_payload(const Credentials& credentials, std::string_view request_id) {
  std::string payload;
  payload.reserve(credentials.user.size() + credentials.pass.size() + credentials.version.size() +
                  request_id.size() + 6);
  payload += credentials.user;
  payload += "^'";
  payload += credentials.pass;
  payload += "'^";
  payload += credentials.version;
  payload += '^';
  payload += request_id;
  return payload;
}

std::optional<std::string> user_subject(std::string_view prefix, std::string_view part,
                                        std::string_view user, std::string_view last) {
  // `last` is checked on its own because the whole-subject check below cannot tell whether the
  // tokens came from the user or from `last`. For example, "timesheet", ".send-user-data.", "ann"
  // and "X" give "timesheet.send-user-data.ann-X".
  if (!is_subject_token(last)) return std::nullopt;
  std::string subject;
  subject.reserve(prefix.size() + part.size() + user.size() + 1 + last.size());
  subject.append(prefix).append(part).append(user).append("-").append(last);
  if (!is_literal_subject(subject)) return std::nullopt;
  return subject;
}

std::optional<std::string> direct_response_failure(std::string_view payload) {
  // Only text that passed the UTF-8 check reaches the split and the marker search; any other
  // payload fails the call.
  if (!webshell::is_utf8(payload)) return std::string(not_utf8_reason);
  std::vector<std::string> fields = split_quoted(payload, U'|');
  // Only field 0 is searched for the marker, and field 1 becomes the reason as it stands. For
  // example, "!ERROR!|no such user" gives "no such user", and "!ERROR!" alone gives
  // no_reason_given.
  if (fields[0].find("!ERROR!") == std::string::npos) return std::nullopt;
  if (fields.size() < 2) return std::string(no_reason_given);
  return std::move(fields[1]);
}

// Releases on the current thread, so the caller waits for as long as the release takes.
// release_call clears both pointers, so a call that reached it does nothing here.
ExchangeCall::~ExchangeCall() {
  if (subscription != nullptr || connection != nullptr) release(subscription, connection);
}

asio::awaitable<std::optional<std::string>> connect_call(ExchangeCall& call) {
  Connected connected = co_await connect_within(call.settings, connection_time_limit);
  if (connected.connection == nullptr) {
    // Connect failures are the only step failures printed here; the other steps just return their
    // reason.
    std::string reason = "Error: " + connected.error;
    print_line(reason);
    co_return reason;
  }
  // The call owns the connection only on success; a failed connect leaves nothing to release.
  call.connection = connected.connection;
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> subscribe_call(ExchangeCall& call,
                                                           const std::string& subject,
                                                           bool limit_one) {
  // The mailbox is bound to the caller's executor before the subscription exists, so every
  // delivery runs on the call's strand.
  call.mailbox = std::make_shared<ReplyMailbox>(co_await asio::this_coro::executor);
  // Subscribing writes to the connection's buffer only; it does not wait on the network.
  Subscribed subscribed =
      subscribe_replies(call.connection, subject, call.mailbox, limit_one, call.settings);
  // Stored before the error check, so the release also frees a subscription that the client
  // created before it reported the failure.
  call.subscription = subscribed.subscription;
  if (!subscribed.error.empty()) co_return "Error: " + subscribed.error;
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> request_call(ExchangeCall& call,
                                                         const std::string& subject,
                                                         std::string payload) {
  // The captures by reference stay valid because the coroutine is suspended until the blocking
  // call returns.
  Requested reply = co_await run_blocking([&call, &subject, &payload] {
    return request(call.connection, subject, payload, call.settings);
  });
  if (!reply.ok) co_return "Error: " + reply.error;
  co_return direct_response_failure(reply.payload);
}

asio::awaitable<std::optional<std::string>> flush_call(ExchangeCall& call) {
  std::optional<std::string> error =
      co_await run_blocking([&call] { return flush(call.connection, call.settings); });
  if (error) co_return "Error: " + *error;
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> publish_and_flush_call(ExchangeCall& call,
                                                                   const std::string& subject,
                                                                   std::string payload) {
  std::optional<std::string> error = co_await run_blocking([&call, &subject, &payload] {
    std::optional<std::string> failed = publish(call.connection, subject, payload, call.settings);
    // The flush runs only after a successful publish; a publish failure is returned without
    // flushing.
    return failed ? failed : flush(call.connection, call.settings);
  });
  if (error) co_return "Error: " + *error;
  co_return std::nullopt;
}

asio::awaitable<Reply> wait_reply(ExchangeCall& call) {
  // Each wait gets its own reply_wait_limit, so the time allowed starts again for every message.
  Reply reply = co_await next_reply(*call.mailbox, reply_wait_limit);
  // The client ends every subscription when it closes a lost connection; the call has not
  // released its own yet, so a closed one here was lost.
  if (reply.kind == Reply::Kind::ended && natsConnection_IsClosed(call.connection))
    reply = Reply{Reply::Kind::lost, "Error: connection lost"};
  co_return reply;
}

asio::awaitable<void> release_call(ExchangeCall& call) {
  // Both pointers are cleared before the blocking release, so the destructor cannot release them a
  // second time.
  natsSubscription* subscription = std::exchange(call.subscription, nullptr);
  natsConnection* connection = std::exchange(call.connection, nullptr);
  if (subscription == nullptr && connection == nullptr) co_return;
  co_await run_blocking([subscription, connection] {
    release(subscription, connection);
    return true;
  });
}

}  // namespace server
