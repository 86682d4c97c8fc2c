// Calls stalled on the network touch no other call: with many calls stuck in their TLS
// handshake, or waiting for a direct response that never comes, a call to a server that does
// its part connects at once and is answered while every stuck call still waits; the stuck ones
// then end with their own failures.
#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "stalled_handshakes.h"

namespace exchange_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST_F(ExchangeTest, ACallIsAnsweredWhileManyOthersAreStuck) {
  serve_one_answer("timesheet.get-user-data", "timesheet.send-user-data.", "OK", "0|Ng|Ann|a@x");
  // Requests of this command get no direct response: each waits out the 10-s request time-out.
  responder.on("timesheet.get-missing-timesheets", [](Responder&, const Received&) {});
  StalledHandshakes stalled;
  const std::string stalled_address = "tls://localhost:" + std::to_string(stalled.port());

  struct Case {
    const char* stuck;
    int calls;
    const char* command;
    std::string address;
    const char* reason;  // what each stuck call ends with
  };
  const Case cases[] = {
      {"in their TLS handshake", 40, "get_user_data", stalled_address, "Error: timed out"},
      {"waiting for a direct response", 24, "get_missing_timesheets", server.address(),
       "Error: request timed out"},
  };
  int handshakes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stuck);
    setenv("TALLYHALL_SERVER_ADDRESS", c.address.c_str(), 1);
    std::vector<shell::AnswerHandle> stuck;
    for (int i = 0; i < c.calls; ++i) stuck.push_back(page.send(c.command, login("stuck")));
    // Each stuck call has read the address and is as far as it gets before the other call
    // starts. The bound is for a frozen machine only.
    const auto until = std::chrono::steady_clock::now() + 30s;
    auto all_stuck = [&] {
      if (c.address == stalled_address) return stalled.handshakes_begun() >= handshakes + c.calls;
      int requests = 0;
      for (const auto& r : responder.received())
        requests += r.subject == "timesheet.get-missing-timesheets";
      return requests >= c.calls;
    };
    while (!all_stuck() && std::chrono::steady_clock::now() < until) page.app.run_for(10ms);
    ASSERT_TRUE(all_stuck()) << "only some of the stuck calls got as far as the server";
    handshakes = stalled.handshakes_begun();

    server.export_client_settings();
    EXPECT_EQ(page.call("get_user_data", login("anna")), json({"0", "Ng", "Ann", "a@x"}));
    int answered = 0;
    for (const auto& h : stuck) answered += page.wait(h, 0s).has_value();
    EXPECT_EQ(answered, 0) << "the call waited for stuck calls to end";

    for (const auto& h : stuck) {
      auto answer = page.wait(h);
      ASSERT_TRUE(answer && answer->ok);
      ASSERT_EQ(answer->value.size(), 2u) << answer->value;
      EXPECT_EQ(answer->value[0], "!ERROR!");
      EXPECT_TRUE(answer->value[1].get<std::string>().starts_with(c.reason)) << answer->value;
    }
  }
}

}  // namespace
}  // namespace exchange_test
