// The probe, as a page would call, against a TLS nats-server and the demo service: one call of
// each server command through the real dispatcher, tasks and exchange, and the sheet that the
// service recorded.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_server.h"

namespace {

using exchange_test::TestServer;
using nlohmann::json;

// Gives the whole file as one string. A file that cannot be opened gives an empty string, so the
// readiness poll below can run before the child has created its log.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the demo service as a child process for the lifetime of the object: the constructor starts
// it and waits for its ready line, and the destructor stops and reaps it. It is declared after the
// TestServer in the test, so it is destroyed first and the service stops before its server does.
struct DemoService {
  pid_t pid = -1;
  DemoService(const TestServer& server, const std::string& record) {
    // The responder's password reaches the service through a file named by --password-file, not as
    // an argument text.
    std::string password_file = server.folder + "/service.password";
    std::ofstream(password_file) << server.responder_password << "\n";
    std::string log = server.folder + "/demo-service.log";
    // The child sends both stdout and stderr into the log file, which is where the parent looks
    // for "demo service ready".
    pid = fork();
    if (pid == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      execl(DEMO_SERVICE_PROGRAM, DEMO_SERVICE_PROGRAM, "--server", server.address().c_str(),
            "--user", "responder", "--password-file", password_file.c_str(), "--ca",
            server.certificates.ca_file.c_str(), "--data", DEMO_DATA_FILE, "--record",
            record.c_str(), static_cast<char*>(nullptr));
      // This is reached only when execl fails. _exit leaves at once without running atexit
      // handlers or flushing the stdio buffers copied from the parent.
      _exit(127);
    }
    // Polls up to 500 times at 10 ms, about 5 s in all. If the line never appears, the constructor
    // returns anyway, and the test then fails on the probe's answers.
    for (int i = 0; i < 500 && read_all(log).find("demo service ready") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // waitpid after SIGTERM reaps the child, so no zombie is left behind.
  ~DemoService() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// Runs the probe with `input` on its standard input and gives its standard output.
std::string run_probe(const std::string& folder, const std::string& input) {
  // The input goes through a file given as the probe's stdin. stdout and stderr go to their own
  // files in the same folder.
  std::string in = folder + "/probe.in", out = folder + "/probe.out";
  std::ofstream(in) << input;
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open((folder + "/probe.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(i, STDIN_FILENO);
    dup2(o, STDOUT_FILENO);
    dup2(e, STDERR_FILENO);
    execl(PROBE_PROGRAM, PROBE_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  // A non-zero exit or a signal fails the expectation, but the output is still read and compared,
  // so both failures show.
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return read_all(out);
}

// Sends one line per server command to the probe and compares every answer line, then checks what
// the service recorded for the submission.
TEST(ProbeAgainstDemoService, EachServerCommandAnswersAsThePageExpects) {
  TestServer server;
  server.export_client_settings();
  std::string record = server.folder + "/sheets.jsonl";
  DemoService service(server, record);
  // A header line of four "^"-separated fields, then two punch lines. The first punch ends in
  // "\r\n" and the second in "\n", and the recorded punches below hold neither line end.
  std::string sheet = server.folder + "/2026-12-19.csv";
  std::ofstream(sheet) << "demo^Dana^Example^2026-12-19\n"
                          "2026-12-14^09:00^12:00^3:00^DEV^100^Coding\r\n"
                          "2026-12-15^13:00^14:30^1:30^MTG^quillmar-hq^Planning\n";

  json demo = {
      {"user", "demo"}, {"pass", "demo-password"}, {"version", "0.7.0"}, {"debugServer", false}};
  // This password holds both an apostrophe and a caret, the characters the credential payload
  // wraps in quotes and separates with.
  json sam = {{"user", "sam.test"},
              {"pass", "it's^complicated"},
              {"version", "0.7.0"},
              {"debugServer", true}};
  json submit = demo;
  submit["filePath"] = sheet;
  std::string input;
  // Ids count up from 1 in the order of the list below, so answer id 3 belongs to
  // get_organizations and id 5 to submit_sheet.
  int id = 1;
  for (const auto& [cmd, args] :
       std::vector<std::pair<std::string, json>>{{"get_user_data", sam},
                                                 {"get_missing_timesheets", demo},
                                                 {"get_organizations", demo},
                                                 {"get_categories", sam},
                                                 {"submit_sheet", submit}})
    input += json{{"id", id++}, {"cmd", cmd}, {"args", args}}.dump() + "\n";

  // The answers come back in request order, one JSON line each. The third organisation's name
  // keeps its "|" inside the field.
  EXPECT_EQ(
      run_probe(server.folder, input),
      R"({"id":1,"ok":["0","Test","Sam","sam.test@example.org"]})"
      "\n"
      R"({"id":2,"ok":["OK","2026-11-29^2026-12-06"]})"
      "\n"
      R"({"id":3,"ok":[["quillmar-hq","Quillmar Head Office"],["100","Northwind Traders"],["200","Contoso|West"]]})"
      "\n"
      R"({"id":4,"ok":[["DEV","Development"],["MTG","Meetings"],["SUP","Support"]]})"
      "\n"
      R"({"id":5,"ok":["!SUCCESS!|"]})"
      "\n");

  // Parsed as a single JSON value, so the record file must hold exactly one submission.
  json recorded = json::parse(read_all(record));
  EXPECT_EQ(recorded["user"], "demo");
  EXPECT_EQ(recorded["weekEndDate"], "2026-12-19");
  // The punch lines come after the header, unchanged except that the carriage return is removed.
  EXPECT_EQ(recorded["punches"], json({"2026-12-14^09:00^12:00^3:00^DEV^100^Coding",
                                       "2026-12-15^13:00^14:30^1:30^MTG^quillmar-hq^Planning"}));
}

}  // namespace
