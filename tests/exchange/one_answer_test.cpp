// get_user_data and get_missing_timesheets against a real server: subjects, payload, the
// message's fields as the answer, and the failures of the frame that end before the wait.
#include <fstream>
#include <thread>

#include "exchange_fixture.h"

namespace exchange_test {
namespace {

using nlohmann::json;

TEST_F(ExchangeTest, UserDataSendsTheCredentialPayloadAndAnswersTheMessageFields) {
  serve_one_answer("timesheet.get-user-data", "timesheet.send-user-data.", "OK",
                   "0|Lastname|Firstname|address");
  json answer = page.call("get_user_data", login("a.b", "p'w^x"));
  EXPECT_EQ(answer, json({"0", "Lastname", "Firstname", "address"}));

  auto got = responder.received();
  ASSERT_EQ(got.size(), 1u);
  std::string id = request_id_of(got[0].payload);
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(got[0].payload, "a.b^'p'w^x'^0.7.0^" + id);
  EXPECT_TRUE(got[0].reply.starts_with("_INBOX.")) << got[0].reply;
}

TEST_F(ExchangeTest, DebugServerUsesTheDebugPrefixForBothSubjects) {
  serve_one_answer("dbg-timesheet.get-missing-timesheets", "dbg-timesheet.send-missing-timesheets.",
                   "", "OK|A^B");
  responder.on("timesheet.>", [](Responder&, const Received&) {});
  EXPECT_EQ(page.call("get_missing_timesheets", login("anna", "pw", true)), json({"OK", "A^B"}));
  responder.flush();
  auto got = responder.received();
  ASSERT_EQ(got.size(), 1u);  // nothing on the normal prefix
  EXPECT_EQ(got[0].subject, "dbg-timesheet.get-missing-timesheets");
}

TEST_F(ExchangeTest, AServerThatDiesDuringTheWaitIsReportedAsALostConnection) {
  // The direct response comes; the server goes away before the answer message.
  responder.on("timesheet.get-user-data", [this](Responder& r, const Received& request) {
    r.respond(request, "OK");
    server.stop();
  });
  EXPECT_EQ(page.call("get_user_data", login("anna", "pw")),
            json({"!ERROR!", "Error: connection lost"}));
}

TEST_F(ExchangeTest, OneAnswerOutcomes) {
  struct Case {
    std::string direct;
    std::optional<std::string> message;
    json answer;
  };
  const Case cases[] = {
      {"OK", "!ERROR!|INVALID_LOGIN", {"!ERROR!", "INVALID_LOGIN"}},
      {"OK", "0|'A|B'|C|x", {"0", "A|B", "C", "x"}},
      {"OK", "", {""}},
      {"0|anything", "1|a", {"1", "a"}},
      {"!ERROR!|USER_NOT_FOUND", "0|never|taken", {"!ERROR!", "USER_NOT_FOUND"}},
      {"x!ERROR!y|R|S", std::nullopt, {"!ERROR!", "R"}},
      {"'!ERROR!|x'|R", std::nullopt, {"!ERROR!", "R"}},
      {"!ERROR!",
       std::nullopt,
       {"!ERROR!", "Error: the server reported a failure without a reason"}},
      {"\xFF\xFE", std::nullopt, {"!ERROR!", "Error: the server's reply is not UTF-8 text"}},
      {"OK", "0|\xC3", {"!ERROR!", "Error: the server's reply is not UTF-8 text"}},
  };
  // One handler answers each user by its own case, so the table runs on one server.
  responder.on("timesheet.get-user-data", [&](Responder& r, const Received& request) {
    std::string user = request.payload.substr(0, request.payload.find('^'));
    const Case& c = cases[std::stoi(user.substr(4))];
    r.respond(request, c.direct);
    if (c.message)
      r.publish("timesheet.send-user-data." + user + "-" + request_id_of(request.payload),
                *c.message);
  });
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(page.call("get_user_data", login("user" + std::to_string(i))), cases[i].answer)
        << "case " << i;
}

TEST_F(ExchangeTest, AReplyThatComesBeforeTheDirectResponseIsNotLost) {
  responder.on("timesheet.get-user-data", [](Responder& r, const Received& request) {
    r.publish("timesheet.send-user-data.early-" + request_id_of(request.payload), "0|L|F|e");
    r.respond(request, "OK");
  });
  EXPECT_EQ(page.call("get_user_data", login("early")), json({"0", "L", "F", "e"}));
}

TEST_F(ExchangeTest, NothingServingTheSubjectIsNoResponders) {
  json answer = page.call("get_user_data", login("anna"));
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], "!ERROR!");
  EXPECT_TRUE(answer[1].get<std::string>().starts_with("Error: no responders")) << answer;
}

TEST_F(ExchangeTest, ALogInNameThatCannotStandInASubjectEndsEveryCallBeforeAnythingIsSent) {
  Watcher watcher(server);
  const std::string sheet = server.folder + "/week.csv";
  std::ofstream(sheet) << "a^b^c^2026-12-19\np1\n";
  const std::string reason =
      "Error: INVALID_LOGIN: the user name cannot stand in a message subject";
  struct Command {
    const char* name;
    json failure;
  };
  const Command commands[] = {
      {"get_user_data", {"!ERROR!", reason}},
      {"get_missing_timesheets", {"!ERROR!", reason}},
      {"get_organizations", json::array({{"!ERROR!", reason}})},
      {"get_categories", json::array({{"!ERROR!", reason}})},
      {"submit_sheet", {"!ERROR!", reason}},
  };
  const std::string users[] = {
      "a b",
      "tab\there",
      "new\nline",
      "cr\rlf\n",
      std::string("nul\0x", 5),
      "a..b",
      ".a",
      "star*",
      "tail>",
      "a\u2028b",  // a line separator
      std::string(220, 'u'),
  };
  for (const auto& command : commands) {
    for (const auto& user : users) {
      json args = login(user);
      if (std::string_view(command.name) == "submit_sheet") args["filePath"] = sheet;
      testing::internal::CaptureStdout();
      json answer = page.call(command.name, args);
      std::string printed = testing::internal::GetCapturedStdout();
      EXPECT_EQ(answer, command.failure) << command.name << " " << user;
      EXPECT_EQ(printed, "") << command.name << " " << user;  // not even a connection
    }
  }
  EXPECT_EQ(watcher.subjects(), std::vector<std::string>{});
}

TEST_F(ExchangeTest, AMessageAfterTheSubscriptionsLimitIsNeverTheAnswer) {
  // The second message comes after the limit of one: the server drops it and the answer is the
  // first message's fields, at once.
  responder.on("timesheet.get-user-data", [](Responder& r, const Received& request) {
    std::string subject = "timesheet.send-user-data.twice-" + request_id_of(request.payload);
    r.respond(request, "OK");
    r.publish(subject, "first");
    r.publish(subject, "second");
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(page.call("get_user_data", login("twice")), json({"first"}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(ExchangeTest, CallsAtOnceEachGetTheirOwnMessage) {
  // The handler answers in reverse order of arrival, so that a call taking another's reply
  // subject would show.
  std::mutex mutex;
  std::vector<Received> held;
  constexpr int calls = 12;
  responder.on("timesheet.get-user-data", [&](Responder& r, const Received& request) {
    r.respond(request, "OK");
    std::lock_guard lock(mutex);
    held.push_back(request);
    if (held.size() < calls) return;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      std::string user = it->payload.substr(0, it->payload.find('^'));
      r.publish("timesheet.send-user-data." + user + "-" + request_id_of(it->payload), "0|" + user);
    }
  });
  // Two calls of the same person as well: their request ids keep them apart. The name is
  // appended to "u" rather than made with "u" + ...: GCC 12 at -O3 warns (-Wrestrict, a false
  // positive) on operator+(const char*, std::string&&).
  auto user_of_call = [&](int i) {
    std::string user = "u";
    user += std::to_string(i % (calls - 1));
    return user;
  };
  std::vector<shell::AnswerHandle> handles;
  for (int i = 0; i < calls; ++i)
    handles.push_back(page.send("get_user_data", login(user_of_call(i))));
  for (int i = 0; i < calls; ++i) {
    auto answer = page.wait(handles[i]);
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->value, json({"0", user_of_call(i)}));
  }
}

}  // namespace
}  // namespace exchange_test
