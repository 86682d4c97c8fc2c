/*
 * Runs a list command: it sends the credentials and collects the rows that arrive as separate
 * messages until one contains "!DONE!" or the subscription ends. list_stream places the call on a
 * strand of its own. list_call owns the ExchangeCall and awaits its release after the body.
 * list_body runs the steps in order and turns any failure into a single error row.
 */
#include "server/exchanges.h"
#include "server/organization_order.h"
#include "server/reply_grammar.h"
#include "server/standard_output.h"
#include "webshell/core/plain_text.h"

namespace server {
namespace {

constexpr std::string_view malformed_row_reason =
    "Error: a list message lacks the \"|\" before its value or its text";

asio::awaitable<ListAnswer> list_body(ExchangeCall& call, const Credentials& credentials,
                                      ExchangeSubjects subjects, bool is_organizations) {
  // A failure discards the rows gathered so far.
  auto failure = [](std::string reason) { return ListAnswer{error_result(std::move(reason))}; };
  const std::string request_id = random_id();
  ListAnswer rows;
  const std::string prefix = subject_prefix(credentials.debug_server);
  // The subject is built before connecting, so an unusable user name ends the call before anything
  // is sent.
  const auto reply_subject = user_subject(prefix, subjects.reply, credentials.user, request_id);
  if (!reply_subject) co_return failure(std::string(unusable_user_name_reason));
  if (auto failed = co_await connect_call(call)) co_return failure(*failed);
  // Subscribing before the request means no reply sent right after it can be missed. The
  // subscription is not limited to one message, because the rows come in many.
  if (auto failed = co_await subscribe_call(call, *reply_subject, false))
    co_return failure(*failed);
  if (auto failed = co_await request_call(call, prefix + subjects.request,
                                          credential_payload(credentials, request_id)))
    co_return failure(*failed);
  for (bool done = false; !done;) {
    Reply reply = co_await wait_reply(call);
    switch (reply.kind) {
      // Unlike the other reasons, SUB_TIMEOUT carries no "Error: " prefix.
      case Reply::Kind::deadline:
        co_return failure("SUB_TIMEOUT");
      case Reply::Kind::lost:
        co_return failure(std::move(reply.payload));
      // An end that wait_reply did not turn into "lost" keeps the rows received so far, as if
      // "!DONE!" had come.
      case Reply::Kind::ended:
        done = true;
        break;
      case Reply::Kind::message: {
        if (!webshell::is_utf8(reply.payload)) co_return failure(std::string(not_utf8_reason));
        print_line("Received: " + reply.payload);
        // The marker anywhere in a message ends the stream, and that message adds no row.
        if (reply.payload.find("!DONE!") != std::string::npos) {
          print_line("Done!");
          done = true;
          break;
        }
        auto row = split_reply(reply.payload, 1, true);
        if (!row) co_return failure(std::string(malformed_row_reason));
        rows.push_back(std::move(*row));
        break;
      }
    }
  }
  // Reordering happens only after a complete stream, so failed lists are never reordered.
  if (is_organizations) move_own_organization_first(rows);
  co_return rows;
}

asio::awaitable<ListAnswer> list_call(ExchangeSettings settings, Credentials credentials,
                                      ExchangeSubjects subjects, bool is_organizations) {
  ExchangeCall call;
  call.settings = std::move(settings);
  ListAnswer answer = co_await list_body(call, credentials, subjects, is_organizations);
  // Awaited whatever the body returned.
  co_await release_call(call);
  co_return answer;
}

}  // namespace

asio::awaitable<ListAnswer> list_stream(ExchangeSettings settings, Credentials credentials,
                                        ExchangeSubjects subjects, bool is_organizations) {
  co_return co_await on_own_strand(
      list_call(std::move(settings), std::move(credentials), subjects, is_organizations));
}

}  // namespace server
