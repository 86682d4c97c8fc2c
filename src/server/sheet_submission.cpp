#include "server/blocking_call.h"
#include "server/exchanges.h"
#include "server/reply_grammar.h"
#include "server/sheet_lines.h"
#include "server/standard_output.h"

namespace server {
namespace {

// Every line after the header as one punch request, its direct response checked, then a flush;
// the next line only after that. The whole sequence is one blocking job on one thread: each step
// is a blocking call that waits for the one before, and handing each back to the task would add
// two thread switches per punch (a third of the sequence's time on a local server) for nothing.
asio::awaitable<std::optional<std::string>> punch_lines(ExchangeCall& call,
                                                        const std::string& punch_subject,
                                                        const SheetLines& lines) {
  co_return co_await run_blocking([&]() -> std::optional<std::string> {
    std::string payload;
    for (std::size_t i = 1; i < lines.count(); ++i) {
      payload.assign("!PUNCH!|").append(lines.line(i));
      Requested reply = request(call.connection, punch_subject, payload, call.settings);
      if (!reply.ok) return "Error: " + reply.error;
      if (auto failed = direct_response_failure(reply.payload)) return failed;
      if (auto failed = flush(call.connection, call.settings)) return "Error: " + *failed;
    }
    return std::nullopt;
  });
}

asio::awaitable<Answer> submission_body(ExchangeCall& call, const Credentials& credentials,
                                        const SheetLines& lines,
                                        const std::vector<std::string>& header) {
  const std::string request_id = random_id();
  const std::string prefix = subject_prefix(credentials.debug_server);
  const auto result_subject =
      user_subject(prefix, ".new-sheet-result.", credentials.user, request_id);
  if (!result_subject) co_return error_result(std::string(unusable_user_name_reason));
  if (auto failed = co_await connect_call(call)) co_return error_result(*failed);

  if (auto failed = co_await subscribe_call(call, *result_subject, true))
    co_return error_result(*failed);
  if (auto failed =
          co_await request_call(call, prefix + ".new-sheet",
                                credential_payload(credentials, request_id) + "|" + header[3]))
    co_return error_result(*failed);
  if (auto failed = co_await flush_call(call)) co_return error_result(*failed);

  std::string transaction_id;
  for (bool ended = false; !ended;) {
    Reply reply = co_await wait_reply(call);
    switch (reply.kind) {
      case Reply::Kind::deadline:
        co_return error_result("SUB_TIMEOUT");
      case Reply::Kind::lost:
        co_return error_result(std::move(reply.payload));
      case Reply::Kind::ended:
        ended = true;
        break;
      case Reply::Kind::message: {
        if (auto failed = direct_response_failure(reply.payload)) co_return error_result(*failed);
        std::vector<std::string> fields = split_quoted(reply.payload, U'|');
        if (fields.size() >= 2) transaction_id = std::move(fields[1]);
        break;
      }
    }
  }
  if (transaction_id.empty()) co_return error_result("EMPTY_TRANSACTION_ID");
  // The id comes from the service and makes the subject of every punch: one that is no single
  // token (white space, a line end, a ".", a wildcard, too long) could send the punches
  // elsewhere or write into the protocol, so it ends the call before anything more is sent.
  const auto punch_subject = user_subject(prefix, ".new-punch.", credentials.user, transaction_id);
  if (!punch_subject) co_return error_result("INVALID_TRANSACTION_ID");

  if (auto failed = co_await punch_lines(call, *punch_subject, lines))
    co_return error_result(*failed);
  if (auto failed = co_await publish_and_flush_call(call, *punch_subject, "!DONE!|"))
    co_return error_result(*failed);
  co_return Answer{"!SUCCESS!|"};
}

asio::awaitable<Answer> submission_call(ExchangeSettings settings, Credentials credentials,
                                        SheetLines lines, std::vector<std::string> header) {
  ExchangeCall call;
  call.settings = std::move(settings);
  Answer answer = co_await submission_body(call, credentials, lines, header);
  co_await release_call(call);
  co_return answer;
}

}  // namespace

asio::awaitable<Answer> submit_sheet_exchange(ExchangeSettings settings, Credentials credentials,
                                              std::string file_path) {
  // The whole sheet is read and checked before the connection is made: a sheet goes to the
  // service whole or not at all. Submitting the lines before one that cannot be read would
  // record a shorter week as submitted and tell the user it succeeded.
  SheetLines sheet = read_sheet_lines(file_path);
  if (sheet.open_error)
    co_return error_result("Error: cannot open the sheet file: " + *sheet.open_error);
  if (sheet.read_error) {
    std::string reason = "Error reading lines from file: " + *sheet.read_error;
    print_line(reason);
    co_return error_result(std::move(reason));
  }
  if (sheet.count() < 2) co_return error_result("NO_SHEET_DATA");
  std::vector<std::string> header = split_quoted(sheet.line(0), U'^');
  if (header.size() < 4)
    co_return error_result("Error: the sheet file's first line has fewer than four fields");

  co_return co_await on_own_strand(submission_call(std::move(settings), std::move(credentials),
                                                   std::move(sheet), std::move(header)));
}

}  // namespace server
