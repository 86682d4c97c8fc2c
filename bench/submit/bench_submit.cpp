// bench_submit: the cost of the client's submission sequence over nats.c's own.
//
// 1. A sheet of 1,000 punch lines submitted by the client to a local TLS nats-server and a
//    responder, beside a bare nats.c loop that does the same work on the same server in the
//    same run: connect, subscribe for the result, new-sheet request, wait for the result,
//    1,000 request-and-flush round trips, end marker and flush. Rounds alternate; medians are
//    compared (target: client / bare at most 1.10).
// 2. 50 get_user_data calls made at once: all answered correctly, each on its own connection
//    (counted in the server's monitoring).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "responder.h"
#include "server/exchanges.h"
#include "test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using exchange_test::Received;
using exchange_test::Responder;

constexpr int punch_lines = 1000;
constexpr int rounds = 10;
constexpr int calls_at_once = 50;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_submit: %s\n", what.c_str());
  std::exit(1);
}

void check(natsStatus s, const char* what) {
  if (s != NATS_OK) fail(std::string(what) + ": " + natsStatus_GetText(s));
}

// The same protocol work as the client's submission, written directly against nats.c.
void bare_submission(const exchange_test::TestServer& server,
                     const std::vector<std::string>& lines) {
  natsOptions* o = nullptr;
  natsOptions_Create(&o);
  natsOptions_SetURL(o, server.address().c_str());
  natsOptions_SetUserInfo(o, "tallyhallclient", server.client_password.c_str());
  natsOptions_SetSecure(o, true);
  natsOptions_LoadCATrustedCertificates(o, server.certificates.ca_file.c_str());
  natsOptions_SetExpectedHostname(o, "localhost");
  natsOptions_SetTimeout(o, 5000);
  natsConnection* nc = nullptr;
  check(natsConnection_Connect(&nc, o), "bare connect");
  natsOptions_Destroy(o);
  const std::string rid = "BAREBAREBAREBARE";
  natsSubscription* sub = nullptr;
  check(natsConnection_SubscribeSync(&sub, nc, ("timesheet.new-sheet-result.bench-" + rid).c_str()),
        "bare subscribe");
  natsSubscription_AutoUnsubscribe(sub, 1);
  std::string payload = "bench^'pw'^0.7.0^" + rid + "|2026-12-19";
  natsMsg* reply = nullptr;
  check(natsConnection_Request(&reply, nc, "timesheet.new-sheet", payload.data(),
                               static_cast<int>(payload.size()), 10000),
        "bare new sheet");
  natsMsg_Destroy(reply);
  check(natsConnection_FlushTimeout(nc, 10000), "bare flush");
  natsMsg* result = nullptr;
  check(natsSubscription_NextMsg(&result, sub, 10000), "bare result");
  std::string id = std::string(natsMsg_GetData(result)).substr(3);
  natsMsg_Destroy(result);
  std::string subject = "timesheet.new-punch.bench-" + id;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string p = "!PUNCH!|" + lines[i];
    check(natsConnection_Request(&reply, nc, subject.c_str(), p.data(), static_cast<int>(p.size()),
                                 10000),
          "bare punch");
    natsMsg_Destroy(reply);
    check(natsConnection_FlushTimeout(nc, 10000), "bare flush");
  }
  check(natsConnection_PublishString(nc, subject.c_str(), "!DONE!|"), "bare end");
  check(natsConnection_FlushTimeout(nc, 10000), "bare flush");
  natsSubscription_Destroy(sub);
  natsConnection_Destroy(nc);
}

int closed_client_connections(int monitor_port) {
  auto connz = nlohmann::json::parse(
      exchange_test::http_get(monitor_port, "/connz?state=closed&auth=1&limit=100000"), nullptr,
      false);
  int n = 0;
  if (connz.is_object())
    for (const auto& c : connz.value("connections", nlohmann::json::array()))
      if (c.value("authorized_user", "") == "tallyhallclient") ++n;
  return n;
}

}  // namespace

int main() {
  exchange_test::TestServer server({"DNS:localhost", "IP:127.0.0.1"}, false);
  server.monitor_port = exchange_test::free_port();
  server.start();
  server.export_client_settings();
  Responder responder(server);
  responder.on("timesheet.new-sheet", [](Responder& r, const Received& q) {
    r.respond(q, "OK");
    std::string user = q.payload.substr(0, q.payload.find('^'));
    r.publish("timesheet.new-sheet-result." + user + "-" + exchange_test::request_id_of(q.payload),
              "OK|T1");
  });
  responder.on("timesheet.new-punch.>", [](Responder& r, const Received& q) {
    if (!q.reply.empty()) r.respond(q, "OK");
  });
  responder.on("timesheet.get-user-data", [](Responder& r, const Received& q) {
    r.respond(q, "OK");
    std::string user = q.payload.substr(0, q.payload.find('^'));
    r.publish("timesheet.send-user-data." + user + "-" + exchange_test::request_id_of(q.payload),
              "0|" + user);
  });

  std::vector<std::string> lines{"bench^Bench^B^2026-12-19"};
  for (int i = 0; i < punch_lines; ++i)
    lines.push_back("2026-12-14^09:00^09:15^0:15^DEV^100^punch " + std::to_string(i));
  std::string path = server.folder + "/bench.csv";
  {
    std::ofstream out(path);
    for (const auto& l : lines) out << l << "\n";
  }

  // Never destroyed: subscriptions may report their end to it after the last call returned.
  asio::thread_pool& runtime = *new asio::thread_pool(4);
  server::ExchangeSettings settings = server::settings_from_environment();
  server::Credentials credentials{"bench", "pw", "0.7.0", false};
  auto client_submission = [&] {
    auto answer =
        asio::co_spawn(runtime, server::submit_sheet_exchange(settings, credentials, path),
                       asio::use_future)
            .get();
    if (answer != server::Answer{"!SUCCESS!|"}) fail("submission answered " + answer.at(0));
  };

  client_submission();  // warm-up: first TLS contexts, thread pools
  bare_submission(server, lines);
  std::vector<double> client_ms, bare_ms;
  // The order alternates, so that neither side always runs on a machine warmed by the other.
  for (int r = 0; r < rounds; ++r) {
    for (int side = 0; side < 2; ++side) {
      bool client_side = (side == 0) == (r % 2 == 0);
      auto t0 = Clock::now();
      if (client_side)
        client_submission();
      else
        bare_submission(server, lines);
      (client_side ? client_ms : bare_ms).push_back(ms(Clock::now() - t0));
    }
  }
  double ratio = median(client_ms) / median(bare_ms);
  std::printf(
      "submit 1000 punches: client median %.1f ms, bare nats.c median %.1f ms, ratio %.3f "
      "(target <= 1.10) %s\n",
      median(client_ms), median(bare_ms), ratio, ratio <= 1.10 ? "OK" : "OVER");

  int closed_before = closed_client_connections(server.monitor_port);
  auto t0 = Clock::now();
  std::vector<std::future<server::Answer>> calls;
  for (int i = 0; i < calls_at_once; ++i)
    calls.push_back(asio::co_spawn(
        runtime,
        server::one_answer_exchange(settings, {"user" + std::to_string(i), "pw", "0.7.0", false},
                                    server::user_data_subjects),
        asio::use_future));
  int correct = 0;
  for (int i = 0; i < calls_at_once; ++i)
    correct += calls[i].get() == server::Answer{"0", "user" + std::to_string(i)};
  double took = ms(Clock::now() - t0);
  responder.flush();
  int connections = 0;
  for (int i = 0; i < 100 && connections < calls_at_once; ++i) {
    connections = closed_client_connections(server.monitor_port) - closed_before;
    if (connections < calls_at_once) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("%d calls at once: %d answered correctly, %d client connections, %.1f ms %s\n",
              calls_at_once, correct, connections, took,
              correct == calls_at_once && connections == calls_at_once ? "OK" : "FAILED");
  // A ratio over the target is reported, not a failure: on a loaded machine it varies from run
  // to run, and ./dev bench goes on with the other benchmarks.
  return correct == calls_at_once && connections == calls_at_once ? 0 : 1;
}
