// get_organizations and get_categories: rows until "!DONE!", the organisation order, the lines
// on standard output, and the failures that drop the rows gathered.
#include <thread>

#include "exchange_fixture.h"

namespace exchange_test {
namespace {

using nlohmann::json;

// Fixture for the list commands, whose answer comes as a stream of messages on the reply subject
// rather than as a single message.
struct ListTest : ExchangeTest {
  // Answers the request "OK" and then sends `messages` on the call's reply subject.
  void serve_list(const std::string& command_part, const std::string& reply_part,
                  std::vector<std::string> messages, std::string direct = "OK") {
    // The handler sends `direct` as the direct response, then publishes `messages` in order on
    // "timesheet." + `reply_part` + user + "-" + request id, where the user is the payload up to
    // the first '^'.
    responder.on("timesheet." + command_part, [=](Responder& r, const Received& request) {
      std::string user = request.payload.substr(0, request.payload.find('^'));
      r.respond(request, direct);
      for (const auto& m : messages)
        r.publish("timesheet." + reply_part + user + "-" + request_id_of(request.payload), m);
    });
  }
};

TEST_F(ListTest, OrganizationsMoveTheFirstOwnEntryToTheFront) {
  // Expected rows: the first field is dropped, the second becomes the id and the rest becomes the
  // name, bars included ("East|West"); "|5|" gives ["5",""]. The "quillmar-east" row moves to the
  // front while "QUILLMAR" keeps its place, the duplicate "0|1|One" stays, and the message after
  // "!DONE!" is never read.
  serve_list("get-organizations", "send-organizations.",
             {"0|1|One", "x|quillmar-east|East|West", "0|QUILLMAR|Main", "|5|", "a|b|", "0|1|One",
              "!DONE!", "0|late|never read"});
  testing::internal::CaptureStdout();
  json answer = page.call("get_organizations", login("anna"));
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer, json::parse(R"([["quillmar-east","East|West"],["1","One"],["QUILLMAR","Main"],
                                    ["5",""],["b",""],["1","One"]])"));
  // Every message that is read, the end marker included, is echoed as "Received: ...", and "Done!"
  // closes the stream.
  EXPECT_EQ(printed,
            "Received: 0|1|One\nReceived: x|quillmar-east|East|West\nReceived: 0|QUILLMAR|Main\n"
            "Received: |5|\nReceived: a|b|\nReceived: 0|1|One\nReceived: !DONE!\nDone!\n");
}

TEST_F(ListTest, CategoriesKeepTheirArrivalOrder) {
  // A message that merely contains "!DONE!" also ends the stream, and its own row is dropped.
  serve_list("get-categories", "send-categories.",
             {"0|C1|First", "0|QUILLMAR-CAT|Second", "x|9|ends !DONE! here", "0|C3|never"});
  testing::internal::CaptureStdout();
  EXPECT_EQ(page.call("get_categories", login("anna")),
            json::parse(R"([["C1","First"],["QUILLMAR-CAT","Second"]])"));
  testing::internal::GetCapturedStdout();
}

TEST_F(ListTest, AFirstMessageWithTheEndMarkerIsAnEmptyList) {
  serve_list("get-categories", "send-categories.", {"!DONE!"});
  testing::internal::CaptureStdout();
  EXPECT_EQ(page.call("get_categories", login("anna")), json::array());
  // Even an empty list prints the marker it read and "Done!".
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Received: !DONE!\nDone!\n");
}

TEST_F(ListTest, AMessageWithoutTwoBarsEndsTheCallWithoutItsRows) {
  // "abc" has no bar and "x|abc" has one, so neither has the two bars a row needs.
  const std::string bad[] = {"abc", "x|abc"};
  responder.on("timesheet.get-categories", [&](Responder& r, const Received& request) {
    std::string user = request.payload.substr(0, request.payload.find('^'));
    std::string subject =
        "timesheet.send-categories." + user + "-" + request_id_of(request.payload);
    r.respond(request, "OK");
    for (std::string m : {"0|C1|First", "0|C2|Second"}) r.publish(subject, m);
    // The bool picks the bad message for each user: "bad0" gets bad[0] and "bad1" gets bad[1].
    r.publish(subject, bad[user == "bad1"]);
  });
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(bad[i]);
    testing::internal::CaptureStdout();
    json answer = page.call("get_categories", login("bad" + std::to_string(i)));
    std::string printed = testing::internal::GetCapturedStdout();
    // The two rows gathered before the bad message are gone, leaving a single error row.
    ASSERT_EQ(answer.size(), 1u) << answer;
    ASSERT_EQ(answer[0].size(), 2u) << answer;
    EXPECT_EQ(answer[0][0], "!ERROR!");
    EXPECT_TRUE(answer[0][1].get<std::string>().starts_with("Error: ")) << answer;
    // The bad message is printed before the call fails, so it was read.
    EXPECT_TRUE(printed.ends_with("Received: " + bad[i] + "\n")) << printed;
  }
}

TEST_F(ListTest, ADirectResponseFailureIsWrappedAndNoWaitFollows) {
  // A failed direct response is wrapped in an array. Nothing is printed because the reply subject
  // is never read.
  serve_list("get-organizations", "send-organizations.", {"0|1|One", "!DONE!"},
             "!ERROR!|INVALID_LOGIN");
  testing::internal::CaptureStdout();
  EXPECT_EQ(page.call("get_organizations", login("anna")),
            json::parse(R"([["!ERROR!","INVALID_LOGIN"]])"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// With rows six seconds apart, the whole stream takes about twelve seconds.
TEST_F(ListTest, EachWaitHasItsOwnDeadline) {
  // Rows six seconds apart: the stream takes longer than one deadline and still succeeds.
  responder.on("timesheet.get-categories", [](Responder& r, const Received& request) {
    r.respond(request, "OK");
    std::string subject = "timesheet.send-categories.anna-" + request_id_of(request.payload);
    // Publishing from a detached thread lets the handler return right after its direct response.
    std::thread([&r, subject] {
      r.publish(subject, "0|C1|First");
      std::this_thread::sleep_for(std::chrono::seconds(6));
      r.publish(subject, "0|C2|Second");
      std::this_thread::sleep_for(std::chrono::seconds(6));
      r.publish(subject, "!DONE!");
    }).detach();
  });
  testing::internal::CaptureStdout();
  EXPECT_EQ(page.call("get_categories", login("anna")),
            json::parse(R"([["C1","First"],["C2","Second"]])"));
  testing::internal::GetCapturedStdout();
}

TEST_F(ListTest, AGapOfTenSecondsIsSubTimeoutAndDropsTheRows) {
  // After one row nothing follows, and no end marker comes.
  serve_list("get-categories", "send-categories.", {"0|C1|First"});
  testing::internal::CaptureStdout();
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(page.call("get_categories", login("anna")),
            json::parse(R"([["!ERROR!","SUB_TIMEOUT"]])"));
  auto took = std::chrono::steady_clock::now() - started;
  testing::internal::GetCapturedStdout();
  // The single wait lasts at least ten seconds. The upper bound allows for a slow machine, but
  // shows that the wait is not repeated.
  EXPECT_GE(took, std::chrono::seconds(10));
  EXPECT_LT(took, std::chrono::seconds(15));
}

}  // namespace
}  // namespace exchange_test
