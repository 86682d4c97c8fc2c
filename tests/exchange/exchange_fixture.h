// One nats-server with TLS, a responder and a page per test; the client reads the server's
// settings from the environment, as the program does.
#pragma once

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "call_through_dispatcher.h"
#include "responder.h"
#include "test_server.h"

namespace exchange_test {

// Every message that reaches the server, on any subject and from anyone: a subscriber on ">"
// with a connection of its own.
struct Watcher : Responder {
  explicit Watcher(const TestServer& server) : Responder(server) {
    on(">", [](Responder&, const Received&) {});
  }

  // The subjects seen so far, in arrival order, its own markers left out. The client may send
  // nothing more once its call has answered, and the watcher's callback runs behind its
  // connection: a marker of its own, published now, reaches the callback after everything
  // that the server had routed to it before, so once the marker is in, so is all of that.
  std::vector<std::string> subjects() {
    const std::string marker = "watcher-marker." + std::to_string(++markers);
    publish(marker, "");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::vector<std::string> out;
      bool marked = false;
      for (const auto& r : received()) {
        if (r.subject == marker) marked = true;
        if (!r.subject.starts_with("watcher-marker.")) out.push_back(r.subject);
      }
      if (marked) return out;
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "the watcher's marker did not come back";
        return out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  int markers = 0;
};

struct ExchangeTest : ::testing::Test {
  TestServer server;
  Responder responder{server};
  Page page;

  ExchangeTest() { server.export_client_settings(); }

  // Answers every request on `subject` with `direct`, then publishes `reply` (when given) on
  // the call's reply subject, made of `reply_part`, the user and the request id.
  void serve_one_answer(const std::string& subject, const std::string& reply_part,
                        const std::string& direct, std::optional<std::string> reply) {
    responder.on(subject, [=](Responder& r, const Received& request) {
      std::string user = request.payload.substr(0, request.payload.find('^'));
      r.respond(request, direct);
      if (reply) r.publish(reply_part + user + "-" + request_id_of(request.payload), *reply);
    });
  }
};

}  // namespace exchange_test
