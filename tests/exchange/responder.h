// A scripted back end for the exchange tests: a nats.c connection of its own (user
// "responder") whose handlers answer, delay or withhold replies, and a record of what it got.
#pragma once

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
  // A round trip to the server: everything published before it by anyone has been routed.
  void flush();

  std::vector<Received> received();  // in arrival order, over all subjects

  struct Entry {
    Responder* owner;
    Handler handler;
    natsSubscription* subscription = nullptr;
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
