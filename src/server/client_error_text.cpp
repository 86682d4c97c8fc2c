/*
 * Builds the shown text of a nats.c failure. The operation and status pick a short kind. The last
 * error's text, stripped of its source location, follows as the cause unless it only repeats that
 * kind. For a connect whose status matches no known case, words in the cause choose the kind.
 * without_secrets masks given strings in any text before it is shown.
 */
#include "server/client_error_text.h"

#include "webshell/core/plain_text.h"

namespace server {
namespace {

bool mentions(std::string_view text, std::string_view word) {
  // Lowers only the text, so the words passed in must already be lower case.
  return webshell::ascii_lower(text).find(word) != std::string::npos;
}

const char* connect_kind(natsStatus status, std::string_view cause) {
  switch (status) {
    case NATS_INVALID_ARG:
    case NATS_ADDRESS_MISSING:
      return "failed to parse server or server list";
    case NATS_TIMEOUT:
      return "timed out";
    case NATS_CONNECTION_AUTH_FAILED:
    case NATS_NOT_PERMITTED:
      return "authorization violation";
    case NATS_SSL_ERROR:
    case NATS_SECURE_CONNECTION_WANTED:
    case NATS_SECURE_CONNECTION_REQUIRED:
      return "TLS error";
    default:
      break;
  }
  // The client reports most failures of its last server as "no server available" and keeps
  // the real reason in its error text.
  if (mentions(cause, "authorization")) return "authorization violation";
  // The checks run in this order, so a cause naming both a failed resolve and a timeout is a DNS
  // error; anything unmatched is an IO error.
  if (mentions(cause, "getaddrinfo") || mentions(cause, "resolve")) return "DNS error";
  if (mentions(cause, "timeout") || mentions(cause, "timed out")) return "timed out";
  if (mentions(cause, "ssl") || mentions(cause, "tls") || mentions(cause, "certificate"))
    return "TLS error";
  if (mentions(cause, "url")) return "failed to parse server or server list";
  return "IO error";
}

// The connection went away under a call: the server ended, or the network between.
bool is_connection_lost(natsStatus status) {
  return status == NATS_CONNECTION_CLOSED || status == NATS_CONNECTION_DISCONNECTED ||
         status == NATS_STALE_CONNECTION;
}

const char* kind_of(NatsOperation operation, natsStatus status, std::string_view cause) {
  // A lost connection is judged before the operation, so a request, flush or publish that failed
  // that way says "connection lost" instead of its own kind; connects keep their own kinds.
  if (operation != NatsOperation::connect && is_connection_lost(status)) return "connection lost";
  switch (operation) {
    case NatsOperation::connect:
      return connect_kind(status, cause);
    case NatsOperation::request:
      if (status == NATS_TIMEOUT) return "request timed out";
      if (status == NATS_NO_RESPONDERS) return "no responders";
      return "request failed";
    case NatsOperation::subscribe:
      return "subscription failed";
    case NatsOperation::limit:
      return "failed to limit the subscription";
    case NatsOperation::flush:
      return status == NATS_TIMEOUT ? "flush timed out" : "flush failed";
    case NatsOperation::publish:
      return "publish failed";
  }
  return "request failed";
}

}  // namespace

std::string_view without_source_location(std::string_view last_error) {
  // nats.c puts "(file.c:123): " before its own texts.
  if (last_error.starts_with('(')) {
    // For "(conn.c:42): no server available" the "): " is at 10 and 13 characters are removed,
    // leaving "no server available"; a text starting with '(' but lacking "): " is kept whole.
    std::size_t end = last_error.find("): ");
    if (end != std::string_view::npos) last_error.remove_prefix(end + 3);
  }
  return last_error;
}

std::string client_error_text(NatsOperation operation, natsStatus status,
                              std::string_view last_error) {
  std::string_view cause = without_source_location(last_error);
  std::string text = kind_of(operation, status, cause);
  // For these the client's default text only repeats the kind.
  bool repeats_kind =
      webshell::ascii_lower(cause) == webshell::ascii_lower(text) ||
      ((status == NATS_TIMEOUT || status == NATS_NO_RESPONDERS || is_connection_lost(status)) &&
       webshell::ascii_lower(cause) == webshell::ascii_lower(natsStatus_GetText(status)));
  // The comparisons ignore case, and an empty cause adds nothing, so the text is then the bare
  // kind.
  if (!cause.empty() && !repeats_kind) {
    text += ": ";
    text += cause;
  }
  return text;
}

std::string without_secrets(std::string text, const std::vector<std::string_view>& secrets) {
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = 0; (at = text.find(secret, at)) != std::string::npos;) {
      // The search resumes past the inserted "***", so masking "pw" in "pwpw" yields "******" and
      // never rescans the mask; empty secrets are skipped because they would match everywhere.
      text.replace(at, secret.size(), "***");
      at += 3;
    }
  }
  return text;
}

}  // namespace server
