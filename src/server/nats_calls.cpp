#include "server/nats_calls.h"

#include <netdb.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>

#include "server/client_error_text.h"
#include "server/tls_library.h"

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

// TLS on, and the roots that vouch for the server; the client error text when that fails.
// nats.c makes the options' TLS context when TLS is switched on and puts OpenSSL's default trust
// locations in it, the system's trust directory among them; a file loaded afterwards only adds
// to them. So for SSL_CERT_FILE the context, caught as OpenSSL creates it, gets a store of its
// own that holds nothing until the file is loaded into it. A context that cannot be caught or
// given its store refuses the connect rather than trust more than the file.
std::optional<std::string> secure_with_trusted_roots(natsOptions* options,
                                                     const TrustedRoots& roots,
                                                     const ExchangeSettings& settings) {
  natsStatus status = NATS_OK;
  {
    CaughtTlsContext caught;
    status = natsOptions_SetSecure(options, true);
    if (status == NATS_OK && roots.file_alone) {
      X509_STORE* only_the_file = caught.context != nullptr ? X509_STORE_new() : nullptr;
      if (only_the_file == nullptr)
        return "TLS error: the certificates of SSL_CERT_FILE cannot be made the only ones trusted";
      SSL_CTX_set_cert_store(caught.context, only_the_file);
    }
  }
  if (status == NATS_OK)
    status = natsOptions_LoadCATrustedCertificates(options, roots.file.c_str());
  if (status == NATS_OK) return std::nullopt;
  return failure_text(NatsOperation::connect, status, settings);
}

}  // namespace

Connected connect_to_server(const ExchangeSettings& settings) {
  if (auto unusable = unusable_address(settings.server_address)) return {nullptr, *unusable};
  natsOptions* options = nullptr;
  natsStatus status = natsOptions_Create(&options);
  if (status == NATS_OK) status = natsOptions_SetURL(options, settings.server_address.c_str());
  if (status == NATS_OK)
    status = natsOptions_SetUserInfo(options, settings.client_user.c_str(),
                                     settings.client_password.c_str());
  if (status == NATS_OK) {
    if (auto failed = secure_with_trusted_roots(options, trusted_roots(), settings)) {
      natsOptions_Destroy(options);
      return {nullptr, *failed};
    }
  }
  const std::string host = expected_host_name(settings.server_address);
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
