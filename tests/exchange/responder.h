// A scripted back end for the exchange tests: a nats.c connection of its own (user
// "responder") whose handlers answer, delay or withhold replies, and a record of what it got.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nats/nats.h>

#include "test_server.h"

namespace exchange_test {

struct Received {
  std::string subject;
  std::string reply;  // empty for a publish without reply subject
  std::string payload;
};

struct Responder {
  using Handler = std::function<void(Responder&, const Received&)>;

  explicit Responder(const TestServer& server);
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Subscribes `handler` to `subject` (wildcards allowed) and waits until the server has it.
  void on(const std::string& subject, Handler handler);
  void respond(const Received& request, const std::string& payload);
  void publish(const std::string& subject, const std::string& payload);
  // A round trip to the server, then a wait until the messages that reached this connection
  // before the answer have been recorded: everything published before it by anyone is in
  // `received()`. nats.c hands messages to the handlers on threads of their own, so the round
  // trip alone can end before the last of them is recorded.
  void flush();

  std::vector<Received> received();  // in arrival order, over all subjects

  struct Entry {
    Responder* owner = nullptr;
    Handler handler;
    natsSubscription* subscription = nullptr;
    // Messages of this subscription recorded in `log`, against the library's delivered count.
    std::atomic<std::int64_t> recorded{0};
  };
  natsConnection* connection = nullptr;
  std::deque<std::unique_ptr<Entry>> entries;
  std::mutex mutex;
  std::vector<Received> log;
};

// The request id at the end of a credential payload (the text before the first
// "|", from its last "^" on).
std::string request_id_of(const std::string& payload);

}  // namespace exchange_test
