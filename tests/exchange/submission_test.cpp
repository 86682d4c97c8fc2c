// submit_sheet: new sheet, transaction id, one punch request per line, end marker; a sequence
// cut off part-way; the file's lines; the cases that never connect.
#include <filesystem>
#include <fstream>

#include "exchange_fixture.h"

namespace exchange_test {
namespace {

using nlohmann::json;

struct SubmissionTest : ExchangeTest {
  // What the service does: the new sheet's direct response, the result message (none: nothing
  // is sent), and each punch's direct response by its place (1 for the first punch).
  std::string new_sheet_direct = "OK";
  std::optional<std::string> result = "OK|TID42";
  // Nothing: no direct response at all.
  std::function<std::optional<std::string>(int)> punch_direct = [](int) { return "OK"; };
  std::atomic<int> punches{0};

  SubmissionTest() {
    responder.on("timesheet.new-sheet", [this](Responder& r, const Received& request) {
      std::string user = request.payload.substr(0, request.payload.find('^'));
      r.respond(request, new_sheet_direct);
      if (result)
        r.publish("timesheet.new-sheet-result." + user + "-" + request_id_of(request.payload),
                  *result);
    });
    responder.on("timesheet.new-punch.>", [this](Responder& r, const Received& request) {
      if (request.reply.empty()) return;
      if (auto direct = punch_direct(++punches)) r.respond(request, *direct);
    });
  }

  std::string sheet(const std::string& name, const std::string& bytes) {
    std::string path = server.folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  json submit(const std::string& path, const std::string& user = "anna") {
    json args = login(user, "pw");
    args["filePath"] = path;
    return page.call("submit_sheet", args);
  }

  // Everything the service received on the punch subjects, after a round trip that makes sure
  // nothing sent before the answer is still on its way.
  std::vector<Received> punch_traffic() {
    responder.flush();
    std::vector<Received> out;
    for (auto& r : responder.received())
      if (r.subject.starts_with("timesheet.new-punch.")) out.push_back(r);
    return out;
  }
};

TEST_F(SubmissionTest, SendsTheHeaderWeekThenEveryLineAsItStandsThenTheEndMarker) {
  std::string path = sheet("week.csv",
                           "anna^Anna^A^'2026^12^19'^x\r\n"
                           "p1^a|b^'q'\r\n"
                           "\r\n"
                           "last line without line feed");
  testing::internal::CaptureStdout();
  EXPECT_EQ(submit(path), json({"!SUCCESS!|"}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  auto all = responder.received();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].subject, "timesheet.new-sheet");
  EXPECT_EQ(all[0].payload, "anna^'pw'^0.7.0^" + request_id_of(all[0].payload) + "|2026^12^19");

  auto punches = punch_traffic();
  ASSERT_EQ(punches.size(), 4u);
  for (const auto& p : punches) EXPECT_EQ(p.subject, "timesheet.new-punch.anna-TID42");
  EXPECT_EQ(punches[0].payload, "!PUNCH!|p1^a|b^'q'");
  EXPECT_EQ(punches[1].payload, "!PUNCH!|");
  EXPECT_EQ(punches[2].payload, "!PUNCH!|last line without line feed");
  EXPECT_EQ(punches[3].payload, "!DONE!|");
  EXPECT_EQ(punches[3].reply, "");  // published, not requested
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(punches[i].reply.empty());
}

TEST_F(SubmissionTest, AFailedPunchStopsTheSequenceAndTheEarlierPunchesStayDelivered) {
  punch_direct = [](int n) { return n == 3 ? "!ERROR!|INVALID_PERIOD" : "OK"; };
  std::string path = sheet("week.csv", "a^b^c^2026-12-19\np1\np2\np3\np4\np5\n");
  EXPECT_EQ(submit(path), json({"!ERROR!", "INVALID_PERIOD"}));
  auto punches = punch_traffic();
  ASSERT_EQ(punches.size(), 3u);
  EXPECT_EQ(punches[0].payload, "!PUNCH!|p1");
  EXPECT_EQ(punches[1].payload, "!PUNCH!|p2");
  EXPECT_EQ(punches[2].payload, "!PUNCH!|p3");
}

TEST_F(SubmissionTest, ALineThatCannotBeReadFailsTheSubmissionAndNothingIsSent) {
  // Ten punches; line 5 holds an "é" as an editor set to Latin-1 writes it.
  std::string bytes = "a^b^c^2026-12-19\n";
  for (int i = 1; i <= 10; ++i)
    bytes += "2026-12-1" + std::to_string(i % 7) + "^9:00 AM^10:00 AM^1:00^" + std::to_string(i) +
             (i == 4 ? "^C^O^caf\xE9\n" : "^C^O^note\n");
  const std::string reason = "Error reading lines from file: line 5 is not valid UTF-8 text";
  testing::internal::CaptureStdout();
  EXPECT_EQ(submit(sheet("week.csv", bytes)), json({"!ERROR!", reason}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), reason + "\n");
  responder.flush();
  EXPECT_TRUE(responder.received().empty());
}

TEST_F(SubmissionTest, SheetsWithoutPunchesOrFileNeverConnect) {
  // Any connection attempt would fail and print its line: the address leads nowhere.
  setenv("TALLYHALL_SERVER_ADDRESS", ("tls://localhost:" + std::to_string(free_port())).c_str(), 1);
  struct Case {
    std::string path;
    std::string reason_begins;
    std::string printed;
  };
  const std::string unreadable = "Error reading lines from file: line ";
  const Case cases[] = {
      {sheet("header.csv", "a^b^c^2026-12-19\n"), "NO_SHEET_DATA", ""},
      {sheet("empty.csv", ""), "NO_SHEET_DATA", ""},
      {server.folder + "/missing.csv", "Error: cannot open the sheet file: No such file", ""},
      {sheet("short-header.csv", "a^b^'c^d'\np1\n"),
       "Error: the sheet file's first line has fewer than four fields", ""},
      {sheet("bad-last-line.csv", "a^b^c^2026-12-19\np1\np2\xC3"),
       unreadable + "3 is not valid UTF-8 text", unreadable + "3 is not valid UTF-8 text\n"},
      // A regular file whose reading fails: its first bytes are not mapped.
      {"/proc/self/mem", unreadable + "1 cannot be read: Input/output error",
       unreadable + "1 cannot be read: Input/output error\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    json answer = submit(c.path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.path;
    ASSERT_EQ(answer.size(), 2u) << answer;
    EXPECT_EQ(answer[0], "!ERROR!");
    EXPECT_TRUE(answer[1].get<std::string>().starts_with(c.reason_begins)) << answer;
  }
}

TEST_F(SubmissionTest, ResultAndNewSheetOutcomes) {
  struct Case {
    std::string new_sheet_direct;
    std::optional<std::string> result;
    json answer;
    int punches_sent;  // the punch requests and the end marker
  };
  const Case cases[] = {
      {"OK", "|T7", {"!SUCCESS!|"}, 2},
      {"OK", "!ERROR!|SHEET_LOCKED", {"!ERROR!", "SHEET_LOCKED"}, 0},
      {"OK", "OK|", {"!ERROR!", "EMPTY_TRANSACTION_ID"}, 0},
      {"OK", "OK", {"!ERROR!", "EMPTY_TRANSACTION_ID"}, 0},
      {"OK", "OK|\xC3", {"!ERROR!", "Error: the server's reply is not UTF-8 text"}, 0},
      {"!ERROR!|WEEK_CLOSED", "OK|T8", {"!ERROR!", "WEEK_CLOSED"}, 0},
  };
  std::string path = sheet("week.csv", "a^b^c^2026-12-19\np1\n");
  int before = 0;
  for (const auto& c : cases) {
    new_sheet_direct = c.new_sheet_direct;
    result = c.result;
    EXPECT_EQ(submit(path), c.answer) << c.new_sheet_direct << " / " << c.result.value_or("-");
    int now = static_cast<int>(punch_traffic().size());
    EXPECT_EQ(now - before, c.punches_sent);
    before = now;
  }
}

TEST_F(SubmissionTest, ATransactionIdThatIsNoSingleTokenEndsTheCallBeforeAnyPunch) {
  Watcher watcher(server);
  const std::string path = sheet("week.csv", "a^b^c^2026-12-19\np1\n");
  struct Case {
    const char* what;
    std::string result;
  };
  const Case cases[] = {
      // Lines of the protocol in the id: once written out, they would publish HELLO on a
      // subject of the service's choosing and send the punch elsewhere.
      {"protocol lines", "0|a 0\r\n\r\nPUB timesheet.injected 5\r\nHELLO\r\nPUB timesheet.tail"},
      {"space", "OK|a b"},
      {"tab", "OK|a\tb"},
      {"carriage return", "OK|a\rb"},
      {"line feed", "OK|a\nb"},
      {"NUL", std::string("OK|a\0b", 6)},
      {"no-break space", "OK|a\u00A0b"},
      {"wildcard *", "OK|*"},
      {"wildcard >", "OK|>"},
      {"dot", "OK|a.b"},
      {"300 characters", "OK|" + std::string(300, 'T')},
  };
  for (const auto& c : cases) {
    result = c.result;
    std::size_t seen_before = watcher.subjects().size();
    EXPECT_EQ(submit(path), json({"!ERROR!", "INVALID_TRANSACTION_ID"})) << c.what;
    // The new sheet, its direct response and the result: nothing after them.
    auto seen = watcher.subjects();
    std::vector<std::string> after;
    for (auto it = seen.begin() + static_cast<std::ptrdiff_t>(seen_before); it != seen.end();
         ++it) {
      for (std::string_view varying : {"_INBOX.", "timesheet.new-sheet-result.anna-"})
        if (it->starts_with(varying)) *it = std::string(varying) + "...";
      after.push_back(*it);
    }
    EXPECT_EQ(after, (std::vector<std::string>{"timesheet.new-sheet", "_INBOX....",
                                               "timesheet.new-sheet-result.anna-..."}))
        << c.what;
  }
  EXPECT_TRUE(punch_traffic().empty());
}

TEST_F(SubmissionTest, TransactionIdsThatAreOneTokenStillSubmit) {
  Watcher watcher(server);
  const std::string path = sheet("week.csv", "a^b^c^2026-12-19\np1\n");
  // Any visible characters but ".", "*" and ">", non-ASCII letters among them, up to the
  // subject's bound (the punch subject here is 25 bytes before the id).
  for (std::string id : {std::string("T-42_x"), std::string("id:7~#$"), std::string("Tür-7"),
                         std::string(231, 'L')}) {
    result = "OK|" + id;
    std::size_t seen_before = watcher.subjects().size();
    EXPECT_EQ(submit(path), json({"!SUCCESS!|"})) << id;
    auto seen = watcher.subjects();
    std::vector<std::string> punches;
    for (auto it = seen.begin() + static_cast<std::ptrdiff_t>(seen_before); it != seen.end(); ++it)
      if (it->starts_with("timesheet.new-punch.")) punches.push_back(*it);
    EXPECT_EQ(punches, std::vector<std::string>(2, "timesheet.new-punch.anna-" + id)) << id;
  }
}

TEST_F(SubmissionTest, AHeaderOfFewerThanFourFieldsSendsNothing) {
  std::string path = sheet("week.csv", "a^b^'c^d'\np1\n");
  json answer = submit(path);
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], "!ERROR!");
  responder.flush();
  EXPECT_TRUE(responder.received().empty());
}

TEST_F(SubmissionTest, AServerThatDiesDuringThePunchesIsReportedAsALostConnection) {
  // The server goes away while the second punch waits for its direct response.
  punch_direct = [this](int n) -> std::optional<std::string> {
    if (n < 2) return "OK";
    server.stop();
    return std::nullopt;
  };
  std::string path = sheet("week.csv", "a^b^c^2026-12-19\np1\np2\np3\n");
  json answer = submit(path);
  ASSERT_EQ(answer.size(), 2u) << answer;
  EXPECT_EQ(answer[0], "!ERROR!");
  const std::string reason = answer[1].get<std::string>();
  EXPECT_TRUE(reason.starts_with("Error: ")) << reason;
  EXPECT_NE(reason.find("connection"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("timed out"), std::string::npos) << reason;
}

}  // namespace
}  // namespace exchange_test
