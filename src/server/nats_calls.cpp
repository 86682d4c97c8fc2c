#include "server/nats_calls.h"

#include <netdb.h>

#include <cstdint>

#include "server/client_error_text.h"

namespace server {
namespace {

constexpr std::int64_t request_timeout_ms = 10'000;
constexpr std::int64_t flush_timeout_ms = 10'000;
constexpr std::int64_t ping_interval_ms = 60'000;
constexpr int messages_held_per_subscription = 65'536;
constexpr int read_buffer_bytes = 65'535;

std::string failure_text(NatsOperation operation, natsStatus status,
                         const ExchangeSettings& settings) {
  natsStatus ignored = NATS_OK;
  const char* last = nats_GetLastError(&ignored);
  return without_secrets(client_error_text(operation, status, last != nullptr ? last : ""),
                         {settings.client_password});
}

// The client reports an address it cannot resolve like one that refuses the connection; a look
// of our own tells the two apart, so that the user learns which it was.
std::optional<std::string> resolution_failure(const std::string& server_address) {
  std::string host = expected_host_name(server_address);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (found != nullptr) freeaddrinfo(found);
  if (error == 0) return std::nullopt;
  return "cannot resolve " + host + ": " + gai_strerror(error);
}

// The closure that a subscription hands to its callbacks: the mailbox, kept alive until the
// client reports that the subscription is complete and no callback can run any more.
using MailboxHolder = std::shared_ptr<ReplyMailbox>;

void on_message(natsConnection*, natsSubscription*, natsMsg* message, void* closure) {
  const auto& mailbox = *static_cast<MailboxHolder*>(closure);
  std::string payload(natsMsg_GetData(message),
                      static_cast<std::size_t>(natsMsg_GetDataLength(message)));
  natsMsg_Destroy(message);
  deliver_message(mailbox, std::move(payload));
}

void on_complete(void* closure) {
  auto* holder = static_cast<MailboxHolder*>(closure);
  deliver_end(*holder);
  delete holder;
}

}  // namespace

Connected connect_to_server(const ExchangeSettings& settings) {
  natsOptions* options = nullptr;
  natsStatus status = natsOptions_Create(&options);
  if (status == NATS_OK && settings.server_address.empty()) {
    natsOptions_Destroy(options);
    return {nullptr,
            "failed to parse server or server list: no server address is set "
            "(TALLYHALL_SERVER_ADDRESS)"};
  }
  const std::string host = expected_host_name(settings.server_address);
  // The client takes an empty host for "localhost", and an empty expected name switches the
  // certificate's host-name check off: such an address would send the log-in to whichever
  // server answers there.
  if (status == NATS_OK && host.empty()) {
    natsOptions_Destroy(options);
    return {nullptr,
            "failed to parse server or server list: the server address names no host "
            "(TALLYHALL_SERVER_ADDRESS)"};
  }
  if (status == NATS_OK) status = natsOptions_SetURL(options, settings.server_address.c_str());
  if (status == NATS_OK)
    status = natsOptions_SetUserInfo(options, settings.client_user.c_str(),
                                     settings.client_password.c_str());
  if (status == NATS_OK) status = natsOptions_SetSecure(options, true);
  if (status == NATS_OK)
    status = natsOptions_LoadCATrustedCertificates(options, trusted_roots_file().c_str());
  if (status == NATS_OK) status = natsOptions_SetExpectedHostname(options, host.c_str());
  if (status == NATS_OK) status = natsOptions_SetTimeout(options, connection_time_limit.count());
  if (status == NATS_OK) status = natsOptions_SetPingInterval(options, ping_interval_ms);
  // A call lives for one exchange: when its connection is lost, reconnecting in the background
  // would only leave the waiting request to run out its time and report a time-out. Without
  // it the client closes the connection at once and the waiting step fails with that.
  if (status == NATS_OK) status = natsOptions_SetAllowReconnect(options, false);
  if (status == NATS_OK)
    status = natsOptions_SetMaxPendingMsgs(options, messages_held_per_subscription);
  if (status == NATS_OK) status = natsOptions_SetIOBufSize(options, read_buffer_bytes);
  Connected result;
  if (status == NATS_OK) status = natsConnection_Connect(&result.connection, options);
  if (status != NATS_OK) {
    result.error = failure_text(NatsOperation::connect, status, settings);
    if (status == NATS_NO_SERVER) {
      if (auto unresolved = resolution_failure(settings.server_address))
        result.error =
            without_secrets(client_error_text(NatsOperation::connect, status, *unresolved),
                            {settings.client_password});
    }
    natsConnection_Destroy(result.connection);
    result.connection = nullptr;
  }
  natsOptions_Destroy(options);
  return result;
}

Subscribed subscribe_replies(natsConnection* connection, const std::string& subject,
                             const std::shared_ptr<ReplyMailbox>& mailbox, bool limit_one,
                             const ExchangeSettings& settings) {
  auto* holder = new MailboxHolder(mailbox);
  Subscribed result;
  natsStatus status = natsConnection_Subscribe(&result.subscription, connection, subject.c_str(),
                                               on_message, holder);
  if (status != NATS_OK) {
    delete holder;
    return {nullptr, failure_text(NatsOperation::subscribe, status, settings)};
  }
  // Before the limit: once limited, the subscription may complete at any moment.
  status = natsSubscription_SetOnCompleteCB(result.subscription, on_complete, holder);
  if (status != NATS_OK) {
    // Without the completion callback the holder cannot be freed safely; it stays (a few bytes).
    result.error = failure_text(NatsOperation::subscribe, status, settings);
    return result;
  }
  if (limit_one) {
    status = natsSubscription_AutoUnsubscribe(result.subscription, 1);
    if (status != NATS_OK) result.error = failure_text(NatsOperation::limit, status, settings);
  }
  return result;
}

Requested request(natsConnection* connection, const std::string& subject, std::string_view payload,
                  const ExchangeSettings& settings) {
  natsMsg* reply = nullptr;
  natsStatus status = natsConnection_Request(&reply, connection, subject.c_str(), payload.data(),
                                             static_cast<int>(payload.size()), request_timeout_ms);
  Requested result;
  if (status != NATS_OK) {
    result.error = failure_text(NatsOperation::request, status, settings);
    return result;
  }
  result.ok = true;
  result.payload.assign(natsMsg_GetData(reply),
                        static_cast<std::size_t>(natsMsg_GetDataLength(reply)));
  natsMsg_Destroy(reply);
  return result;
}

std::optional<std::string> flush(natsConnection* connection, const ExchangeSettings& settings) {
  natsStatus status = natsConnection_FlushTimeout(connection, flush_timeout_ms);
  if (status == NATS_OK) return std::nullopt;
  return failure_text(NatsOperation::flush, status, settings);
}

std::optional<std::string> publish(natsConnection* connection, const std::string& subject,
                                   std::string_view payload, const ExchangeSettings& settings) {
  natsStatus status = natsConnection_Publish(connection, subject.c_str(), payload.data(),
                                             static_cast<int>(payload.size()));
  if (status == NATS_OK) return std::nullopt;
  return failure_text(NatsOperation::publish, status, settings);
}

void release(natsSubscription* subscription, natsConnection* connection) {
  natsSubscription_Destroy(subscription);
  natsConnection_Destroy(connection);
}

}  // namespace server
