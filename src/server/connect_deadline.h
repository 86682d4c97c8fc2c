// The whole connect of a call (TCP, the server's greeting, the TLS handshake, the log-in) ends
// within the connection time-out, whatever the server does or fails to do.
//
// nats.c bounds each step of its connect by that time-out except the TLS handshake, which it
// runs on a blocking socket without a limit: a server (or a broken proxy) that greets and then
// falls silent, or trickles its handshake a byte at a time, would hold the call and the
// connect's thread for good. So the call waits for its connect at most the time-out and then
// answers "timed out", and the connect, if still running, is interrupted: its thread is sent a
// signal whose handler does nothing, so that the handshake's blocking read returns EINTR and
// the handshake fails. See docs/server-exchange.md.
#pragma once

#include <chrono>

#include <asio/awaitable.hpp>

#include "server/exchange_settings.h"
#include "server/nats_calls.h"

namespace server {

// Must run on a strand. Connects on a thread of its own, started at once; after `limit`, counted
// from the call, without a result it gives up with the client error text of a time-out. A
// connection that the attempt gets after the call has given up is destroyed by the attempt
// itself, so the call never touches it.
asio::awaitable<Connected> connect_within(ExchangeSettings settings,
                                          std::chrono::steady_clock::duration limit);

}  // namespace server
