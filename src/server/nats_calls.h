// nats.c's operations as the exchange uses them: each blocking call returns its result or the
// client error text of its failure, read on the thread that made the call.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nats/nats.h>

#include "server/exchange_settings.h"
#include "server/reply_mailbox.h"

namespace server {

// The connection time-out. nats.c holds its connect to it but for the TLS handshake;
// connect_within (connect_deadline.h) holds the whole connect to it.
inline constexpr std::chrono::milliseconds connection_time_limit{5'000};

struct Connected {
  natsConnection* connection = nullptr;  // set on success
  std::string error;                     // the client error text otherwise
};

// Blocking. TLS required, the server's certificate verified against the trusted roots
// (trusted_roots(): SSL_CERT_FILE's certificates alone when it is set) and its host name against
// the address's host. An address that unusable_address refuses (no host, a list of servers) is
// refused before anything is sent. Call it through connect_within, which bounds it.
Connected connect_to_server(const ExchangeSettings& settings);

struct Subscribed {
  natsSubscription* subscription = nullptr;
  std::string error;
};

// Subscribes asynchronously: messages and the end of the subscription go to the mailbox. With
// `limit_one`, the server and the client end the subscription after its first message.
Subscribed subscribe_replies(natsConnection* connection, const std::string& subject,
                             const std::shared_ptr<ReplyMailbox>& mailbox, bool limit_one,
                             const ExchangeSettings& settings);

struct Requested {
  bool ok = false;
  std::string payload;  // the direct response's payload
  std::string error;
};

// Blocking, up to the 10-second request time-out.
Requested request(natsConnection* connection, const std::string& subject, std::string_view payload,
                  const ExchangeSettings& settings);

// Blocking until everything sent so far is written out and the server has answered a ping.
std::optional<std::string> flush(natsConnection* connection, const ExchangeSettings& settings);

std::optional<std::string> publish(natsConnection* connection, const std::string& subject,
                                   std::string_view payload, const ExchangeSettings& settings);

// The subscription first, the connection second; no drain and no close of the client.
void release(natsSubscription* subscription, natsConnection* connection);

}  // namespace server
