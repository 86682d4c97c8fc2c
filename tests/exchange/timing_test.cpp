// The time limits: the wait's 10 s run from its own start, and a direct response that never
// comes ends the request after 10 s.
#include <thread>

#include "exchange_fixture.h"

namespace exchange_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST_F(ExchangeTest, TheWaitCountsFromTheDirectResponseNotFromTheCall) {
  responder.on("timesheet.get-missing-timesheets", [](Responder& r, const Received& request) {
    std::thread([&r, request] {
      std::this_thread::sleep_for(3s);
      r.respond(request, "OK");
    }).detach();
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(page.call("get_missing_timesheets", login("anna")), json({"!ERROR!", "SUB_TIMEOUT"}));
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 13s);
  EXPECT_LT(took, 18s);
}

TEST_F(ExchangeTest, ADirectResponseThatNeverComesIsARequestTimeout) {
  responder.on("timesheet.get-user-data", [](Responder&, const Received&) {});
  auto started = std::chrono::steady_clock::now();
  json answer = page.call("get_user_data", login("anna"));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], "!ERROR!");
  EXPECT_TRUE(answer[1].get<std::string>().starts_with("Error: request timed out")) << answer;
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 15s);
}

}  // namespace
}  // namespace exchange_test
