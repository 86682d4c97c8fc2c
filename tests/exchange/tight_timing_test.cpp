// A message 9.9 s into a wait is taken. With 0.1 s to spare this case runs alone (RUN_SERIAL),
// so that a loaded machine does not eat the margin.
#include <thread>

#include "exchange_fixture.h"

namespace exchange_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST_F(ExchangeTest, AMessageNineAndANineTenthsSecondsIntoTheWaitIsTaken) {
  responder.on("timesheet.get-user-data", [](Responder& r, const Received& request) {
    r.respond(request, "OK");
    std::string subject = "timesheet.send-user-data.anna-" + request_id_of(request.payload);
    std::thread([&r, subject] {
      std::this_thread::sleep_for(9900ms);
      r.publish(subject, "0|Late|But|taken");
    }).detach();
  });
  EXPECT_EQ(page.call("get_user_data", login("anna")), json({"0", "Late", "But", "taken"}));
}

}  // namespace
}  // namespace exchange_test
