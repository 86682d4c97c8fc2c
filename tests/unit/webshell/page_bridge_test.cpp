// The page bridge that every backend runs: which messages are served, dropped or refused, the
// page interface's operations behind their checks, and commands handed to the handler. Driven
// through the headless shell, which runs the same bridge as the windows.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "webshell/core/page_bridge.h"
#include "webshell/core/setup_script.h"
#include "webshell/headless/headless_shell.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Builds depth "[" followed by depth "]", for example "[[]]" for depth 2.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(PageCall, OnlyAMessageWithTheKeyAndItsAnswerIdentifiersIsRead) {
  // The address of the program's own page, the one origin from which calls are read.
  const std::string own = std::string(webshell::page_origin) + "/index.html";
  struct Case {
    std::string message;
    const char* dropped;  // what the reason says
  };
  // Rows: no key, a wrong key, a missing callback, a callback one above the largest unsigned
  // 32-bit number, and a negative error id; all are dropped with a reason.
  const Case cases[] = {
      {"not json", "cannot be read"},
      {"[1, 2]", "not a JSON object"},
      {R"({"callback": 1, "error": 2, "cmd": "get_date"})", "invoke key"},
      {R"({"key": "other", "callback": 1, "error": 2, "cmd": "get_date"})", "invoke key"},
      {R"({"key": "K", "error": 2, "cmd": "get_date"})", "answer identifiers"},
      {R"({"key": "K", "callback": 4294967296, "error": 2, "cmd": "get_date"})",
       "answer identifiers"},
      {R"({"key": "K", "callback": 1, "error": -2, "cmd": "get_date"})", "answer identifiers"},
      // Ten thousand levels are refused before anything copies or writes them.
      {R"({"key": "K", "callback": 1, "error": 2, "cmd": "x", "args": {"a": )" +
           nested_arrays(10000) + "}}",
       "deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    // A read ends one of three ways: a call, a refusal carrying an error id and a text, or a drop
    // carrying only a reason.
    webshell::PageCallRead read = webshell::read_page_call(c.message, "K", own);
    EXPECT_FALSE(read.call.has_value()) << c.message.substr(0, 80);
    EXPECT_FALSE(read.refused.has_value());
    EXPECT_NE(read.dropped.find(c.dropped), std::string::npos) << read.dropped;
  }
  auto read = webshell::read_page_call(
      R"({"key": "K", "callback": 7, "error": 8, "cmd": "get_date", "args": {"a": [[1]]}})", "K",
      own);
  // A well-formed message from the own origin becomes a call, with its command, its two ids and
  // its arguments kept.
  ASSERT_TRUE(read.call.has_value());
  EXPECT_EQ(read.call->command, "get_date");
  EXPECT_EQ(read.call->success_id, 7u);
  EXPECT_EQ(read.call->error_id, 8u);
  EXPECT_EQ(read.call->args, json({{"a", {{1}}}}));
}

TEST(PageCall, AnotherOriginOrACallOfNothingIsRefusedWithAnAnswer) {
  const std::string call = R"({"key": "K", "callback": 7, "error": 8, "cmd": "get_date"})";
  // "localhost.example" begins like the own host but is another origin, and the empty address is
  // refused too.
  for (const char* address : {"https://example.org/index.html", "tallyhall://localhost.example/",
                              "file:///tmp/index.html", ""}) {
    auto read = webshell::read_page_call(call, "K", address);
    ASSERT_TRUE(read.refused.has_value()) << address;
    // The refusal is answered through the message's error id, 8.
    EXPECT_EQ(read.refused->first, 8u);
    EXPECT_NE(read.refused->second.find(std::string("the address ") + address + " is not one"),
              std::string::npos);
  }
  // The right key and origin, but neither "cmd" nor "op", is refused with an answer.
  auto neither = webshell::read_page_call(R"({"key": "K", "callback": 7, "error": 8})", "K",
                                          "tallyhall://localhost/settings.html");
  ASSERT_TRUE(neither.refused.has_value());
  EXPECT_EQ(neither.refused->second, "a page call names neither a command nor an operation");
}

// A headless shell with a main window whose page calls go through the bridge, over a
// temporary Documents folder with the program's folders.
class Bridge : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/page-bridge-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
    config = root / "Documents" / "Quillmar" / "tallyhall" / "config";
    fs::create_directories(config);
    webshell::PageInterfaceSettings settings;
    settings.app_name = "Product";
    settings.app_version = "1.2.3";
    // The Documents folder is given with a trailing "/".
    settings.documents_folder = (root / "Documents").string() + "/";
    settings.file_scope = webshell::make_file_scope((root / "Documents").string());
    settings.open_scope = webshell::make_open_scope();
    // The handler records each command's name and answers with its arguments as the success value,
    // so tests see both the routing and the answer.
    app.serve_pages(
        [this](shell::CommandMessage m, shell::AnswerHandle a) {
          commands.push_back(m.name);
          a.app->deliver_answer(a.caller, a.success_id, m.arguments);
        },
        std::move(settings));
    webshell::WindowDescription d;
    d.label = "main";
    d.page = "index.html";
    // Opens the window labelled "main" that every op call below addresses.
    app.open_window(d, {});
  }
  void TearDown() override { fs::remove_all(root); }

  // One operation's answer: {"ok": value} or {"err": text}.
  json op(const std::string& operation, json args = json::object()) {
    // Each call takes a fresh pair of ids: the callback id is odd and the error id even, because
    // next starts at 1 and grows by 2.
    json message{{"key", app.invoke_key()},
                 {"callback", next},
                 {"error", next + 1},
                 {"op", operation},
                 {"args", std::move(args)}};
    next += 2;
    EXPECT_TRUE(app.receive_page_message("main", message.dump()));
    app.run_pending();
    const auto& answers = app.window("main")->answers;
    // The string is turned into a json value, so a missing answer fails any expected comparison.
    if (answers.empty()) return "unanswered";
    // The parity of the last answer's id tells success from error: odd ids are callbacks.
    json answer = answers.back().id % 2 == 1 ? json{{"ok", answers.back().value}}
                                             : json{{"err", answers.back().value}};
    return answer;
  }

  webshell::HeadlessShell app;
  fs::path root, config;
  std::vector<std::string> commands;
  std::uint32_t next = 1;
};

TEST_F(Bridge, FilesInsideTheScopeAreWrittenAndReadAndOthersAreRefused) {
  const std::string cache = (config / "cache.json").string();
  EXPECT_EQ(op("fs.writeTextFile", {{"path", cache}, {"contents", "{\"a\":1}"}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(op("fs.readTextFile", {{"path", cache}}), json({{"ok", "{\"a\":1}"}}));
  EXPECT_EQ(op("fs.readBinaryFile", {{"path", cache}}),
            json({{"ok", {'{', '"', 'a', '"', ':', '1', '}'}}}));
  EXPECT_EQ(op("fs.exists", {{"path", cache}}), json({{"ok", true}}));
  const std::string outside = (root / "secret.txt").string();
  json refused = op("fs.writeTextFile", {{"path", outside}, {"contents", "x"}});
  ASSERT_TRUE(refused.contains("err"));
  EXPECT_NE(refused["err"].get<std::string>().find(outside), std::string::npos);
  // The refused write created no file.
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(Bridge, AFifoOrADeviceInTheScopeIsRefusedWithoutWaiting) {
  const std::string fifo = (config / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A read that blocked on the FIFO would hang the event loop; run it aside and unblock it if
  // it does, so that a failure stays a failure and not a hung test.
  auto read = std::async(std::launch::async, [&] {
    return op("fs.readTextFile", {{"path", fifo}});
  });
  bool hung = read.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
  // Opening the FIFO for writing releases a reader stuck opening it, so a hang turns into a
  // failure.
  if (hung) std::ofstream(fifo) << "";
  json answer = read.get();
  EXPECT_FALSE(hung);
  ASSERT_TRUE(answer.contains("err")) << answer;
  EXPECT_NE(answer["err"].get<std::string>().find("not a regular file"), std::string::npos);
  json written = op("fs.writeTextFile", {{"path", fifo}, {"contents", "x"}});
  // A write to the FIFO is refused as well.
  EXPECT_TRUE(written.contains("err")) << written;
}

// A write that fails part-way (here at a file-size limit, as on a full disk) leaves the old
// file whole and nothing beside it, where emptying the file first would have left a part.
TEST_F(Bridge, AWriteThatFailsPartWayLeavesTheOldFile) {
  const std::string cache = (config / "cache.json").string();
  const std::string old_content = R"({"lastFile":"week.qmrk","nameLast":"Doe"})";
  std::ofstream(cache) << old_content;
  // The limit is set in a child, so that the test process keeps its own.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring SIGXFSZ makes an oversized write fail with an error instead of ending the child.
    signal(SIGXFSZ, SIG_IGN);
    // A limit of 4096 bytes against contents of 100000 bytes makes the write fail part-way.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    json answer = op("fs.writeTextFile", {{"path", cache}, {"contents", std::string(100000, 'x')}});
    const bool reported = answer.contains("err") && answer["err"].get<std::string>().find(
                                                        "cannot be written: File too "
                                                        "large") != std::string::npos;
    // _exit leaves the child without running the test framework's exit handlers; the exit code
    // carries the result.
    _exit(reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not answered as too large";
  std::ifstream in(cache);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_content);
  // Exactly one entry in config: no temporary or partial file was left beside cache.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(config), {}), 1);
}

TEST_F(Bridge, AWriteIntoAMissingFolderIsRefusedAndMakesNoFolder) {
  // The file scope admits this folder, but it is not on disk.
  const fs::path missing = config.parent_path() / "timesheets";  // admitted, not yet made
  const std::string path = (missing / "week.qmrk").string();
  json answer = op("fs.writeTextFile", {{"path", path}, {"contents", "{}"}});
  ASSERT_TRUE(answer.contains("err")) << answer;
  EXPECT_EQ(answer["err"], "the file " + path + " cannot be created: No such file or directory");
  // The failed write did not create the folder.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(Bridge, PermissionsAndModulesDecideBeforeAnythingRuns) {
  // Permissions and enabled modules are checked before the operation's arguments.
  EXPECT_EQ(op("window.setSize", {{"width", 1}}),
            json({{"err", "the operation window > setSize is not permitted"}}));
  EXPECT_EQ(op("clipboard.readText"), json({{"err", "the module clipboard is not enabled"}}));
  EXPECT_EQ(op("app.getVersion"), json({{"ok", "1.2.3"}}));
  // path.join also resolves "..": "b/../c" becomes "c".
  EXPECT_EQ(op("path.join", {{"paths", {"a", "b/../c"}}}), json({{"ok", "a/c"}}));
  json opened = op("shell.open", {{"path", "ftp://files.example/x"}});
  ASSERT_TRUE(opened.contains("err"));
  // The refusal quotes the open scope's expression.
  EXPECT_NE(opened["err"].get<std::string>().find("https?://"), std::string::npos);
}

TEST_F(Bridge, APageReportsOneLineOnStandardError) {
  testing::internal::CaptureStderr();
  json answer = op("log.error", {{"text", "cache.json cannot be used:\nnot JSON"}});
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, json({{"ok", nullptr}}));
  // The line break inside the text is written as "\n" so the report stays one line, prefixed with
  // the program and the window's label.
  EXPECT_EQ(written, "tallyhall: page main: cache.json cannot be used:\\nnot JSON\n");
}

TEST_F(Bridge, APageEventReachesEveryWindowAndCommandsGoToTheHandler) {
  EXPECT_EQ(op("event.emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}),
            json({{"ok", nullptr}}));
  // The emitted event reached the main window, the only window open.
  const auto& events = app.window("main")->events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "ping");
  EXPECT_EQ(events[0].payload(), json({{"n", 1}}));

  json message{{"key", app.invoke_key()},
               {"callback", 41},
               {"error", 42},
               {"cmd", "get_date"},
               {"args", {{"x", 1}}}};
  // A "cmd" message goes to the handler, not to the built-in operations.
  ASSERT_TRUE(app.receive_page_message("main", message.dump()));
  app.run_pending();
  ASSERT_EQ(commands, std::vector<std::string>{"get_date"});
  // The handler answered with the success id 41 and echoed the arguments as the value.
  EXPECT_EQ(app.window("main")->answers.back().id, 41u);
  EXPECT_EQ(app.window("main")->answers.back().value, json({{"x", 1}}));
}

}  // namespace
