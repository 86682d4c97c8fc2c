/*
 * Runs one request whose answer comes as a single message on a reply subject of its own, built
 * from the user and a fresh random id: connect, subscribe with a one-message limit, send the
 * credentials with the id, then wait until the subscription ends. one_answer_call holds the
 * ExchangeCall for the body and releases it afterwards, and one_answer_exchange runs that through
 * on_own_strand.
 */
#include "server/exchanges.h"
#include "server/reply_grammar.h"
#include "webshell/core/plain_text.h"

namespace server {
namespace {

asio::awaitable<Answer> one_answer_body(ExchangeCall& call, const Credentials& credentials,
                                        ExchangeSubjects subjects) {
  const std::string request_id = random_id();
  // Kept as the result when the subscription ends without any message having arrived.
  Answer answer = error_result("NO_DATA");
  const std::string prefix = subject_prefix(credentials.debug_server);
  const auto reply_subject = user_subject(prefix, subjects.reply, credentials.user, request_id);
  if (!reply_subject) co_return error_result(std::string(unusable_user_name_reason));
  if (auto failed = co_await connect_call(call)) co_return error_result(*failed);
  // Subscribing before the request is sent means a reply published at once is still received.
  if (auto failed = co_await subscribe_call(call, *reply_subject, true))
    co_return error_result(*failed);
  if (auto failed = co_await request_call(call, prefix + subjects.request,
                                          credential_payload(credentials, request_id)))
    co_return error_result(*failed);
  for (;;) {
    Reply reply = co_await wait_reply(call);
    switch (reply.kind) {
      case Reply::Kind::deadline:
        co_return error_result("SUB_TIMEOUT");
      case Reply::Kind::lost:
        co_return error_result(std::move(reply.payload));
      case Reply::Kind::ended:
        co_return answer;
      case Reply::Kind::message:
        // A payload that is not UTF-8 ends the call before it is split.
        if (!webshell::is_utf8(reply.payload)) co_return error_result(std::string(not_utf8_reason));
        // The message's fields are the answer whatever they hold; the pages judge them.
        answer = split_quoted(reply.payload, U'|');
        break;
    }
  }
}

asio::awaitable<Answer> one_answer_call(ExchangeSettings settings, Credentials credentials,
                                        ExchangeSubjects subjects) {
  ExchangeCall call;
  call.settings = std::move(settings);
  Answer answer = co_await one_answer_body(call, credentials, subjects);
  // Reached whichever way the body returned, so release_call also runs after error results.
  co_await release_call(call);
  co_return answer;
}

}  // namespace

asio::awaitable<Answer> one_answer_exchange(ExchangeSettings settings, Credentials credentials,
                                            ExchangeSubjects subjects) {
  co_return co_await on_own_strand(
      one_answer_call(std::move(settings), std::move(credentials), subjects));
}

}  // namespace server
