// One nats-server with TLS, a responder and a page per test; the client reads the server's
// settings from the environment, as the program does.
#pragma once

#include <gtest/gtest.h>

#include "call_through_dispatcher.h"
#include "responder.h"
#include "test_server.h"

namespace exchange_test {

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
