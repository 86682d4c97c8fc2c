// The instance guard's platform-free half: the names, the second start's text, its decoding
// and split, the payload, the printed line, and what the running instance does with it.
#include <gtest/gtest.h>

#include "shell/second_instance.h"
#include "webshell/headless/headless_shell.h"

namespace {

using shell::SecondStart;
using Args = std::vector<std::string>;

const std::string fffd = "\xEF\xBF\xBD";
const std::string prog = "/usr/bin/tallyhall";

TEST(SecondInstance, NamesAreTheIdentifierWithTheirSuffixes) {
  auto names = shell::instance_names("com.quillmar.tallyhall");
  EXPECT_EQ(names.mutex_name, "com.quillmar.tallyhall-sim");
  EXPECT_EQ(names.class_name, "com.quillmar.tallyhall-sic");
  EXPECT_EQ(names.window_title, "com.quillmar.tallyhall-siw");
}

TEST(SecondInstance, TextIsTheDirectoryAndTheArgumentsJoinedByBarsWithOneNul) {
  struct Case {
    std::string cwd;
    Args args;
    std::string text;
  };
  const Case cases[] = {
      {"/home/ann", {prog}, "/home/ann|" + prog + std::string(1, '\0')},
      {"/tmp/other dir",
       {prog, "week 1", "a|b"},
       "/tmp/other dir|" + prog + "|week 1|a|b" + std::string(1, '\0')},
      {"", {prog}, "|" + prog + std::string(1, '\0')},
      // A directory that is not valid UTF-8 goes empty; an argument keeps what it can.
      {"/tmp/\xFFx", {prog, "x\xFFy"}, "|" + prog + "|x" + fffd + "y" + std::string(1, '\0')},
      {"/d", {prog, ""}, "/d|" + prog + "|" + std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::second_start_text(c.cwd, c.args), c.text) << c.cwd;
  }
}

TEST(SecondInstance, DecodingReadsUpToTheFirstNulReplacesBadUtf8AndSplitsAtEveryBar) {
  struct Case {
    std::string bytes;
    std::string cwd;
    Args args;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"", "", {}},
      {"/home/ann", "/home/ann", {}},  // no "|": all directory, no arguments
      {"/d|"s + prog + "\0"s, "/d", {prog}},
      {"/d|"s + prog + "|week 1|a|b\0"s, "/d", {prog, "week 1", "a", "b"}},
      {"|"s + prog + "\0"s, "", {prog}},
      {"/d|p\0|after the nul\0"s, "/d", {"p"}},
      {"/d|p|no nul at the end", "/d", {"p", "no nul at the end"}},
      {"/d||\0"s, "/d", {"", ""}},
      {"\0/d|p"s, "", {}},
      {"|||", "", {"", "", ""}},
      // Each maximal invalid subsequence is one U+FFFD.
      {"/d|\xFF\0"s, "/d", {fffd}},
      {"/d\xE2\x82|x", "/d" + fffd, {"x"}},                      // a cut-off three-byte sequence
      {"\xC0\xAF|x", fffd + fffd, {"x"}},                        // overlong
      {"\xED\xA0\x80|x", fffd + fffd + fffd, {"x"}},             // an encoded surrogate
      {"\xF4\x90\x80\x80|x", fffd + fffd + fffd + fffd, {"x"}},  // above U+10FFFF
      {"\xF0\x9F\x98\x80|\xC3\xA9", "\xF0\x9F\x98\x80", {"\xC3\xA9"}},  // valid, kept
      {"/d|a\xE2|b", "/d", {"a" + fffd, "b"}},  // a bar ends a cut-off sequence
  };
  for (const auto& c : cases) {
    SecondStart start = shell::decode_second_start(c.bytes);
    EXPECT_EQ(start.cwd, c.cwd) << testing::PrintToString(c.bytes);
    EXPECT_EQ(start.args, c.args) << testing::PrintToString(c.bytes);
  }
}

TEST(SecondInstance, WhatASecondStartSendsArrivesAsSentWhenNoArgumentHoldsABar) {
  Args args = {prog, "week 1", "back\\slash \"q\"", "\xC3\xA9t\xC3\xA9", ""};
  SecondStart start = shell::decode_second_start(shell::second_start_text("/tmp/x y", args));
  EXPECT_EQ(start.cwd, "/tmp/x y");
  EXPECT_EQ(start.args, args);
}

TEST(SecondInstance, PayloadIsCompactJsonWithArgsBeforeCwd) {
  struct Case {
    SecondStart start;
    std::string json;
  };
  const Case cases[] = {
      {{{prog, "week 1"}, "/tmp/other dir"},
       R"({"args":["/usr/bin/tallyhall","week 1"],"cwd":"/tmp/other dir"})"},
      {{{}, ""}, R"({"args":[],"cwd":""})"},
      {{{"back\\slash \"q\"", "tab\there", "\x01"}, "C:\\x"},
       R"({"args":["back\\slash \"q\"","tab\there","\u0001"],"cwd":"C:\\x"})"},
      {{{"\xC3\xA9"}, "/d"}, "{\"args\":[\"\xC3\xA9\"],\"cwd\":\"/d\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::second_instance_payload_json(c.start), c.json);
}

TEST(SecondInstance, LineQuotesAndEscapesEachArgumentAndEscapesTheDirectoryOnlyToKeepOneLine) {
  struct Case {
    SecondStart start;
    std::string line;
  };
  const Case cases[] = {
      {{{}, "/d"}, "Quillmar Tallyhall, [], /d\n"},
      {{{prog}, "/home/ann"}, "Quillmar Tallyhall, [\"/usr/bin/tallyhall\"], /home/ann\n"},
      {{{prog, "week 1", "a", "b"}, "/tmp/other dir"},
       "Quillmar Tallyhall, [\"/usr/bin/tallyhall\", \"week 1\", \"a\", \"b\"], /tmp/other dir\n"},
      {{{"a\\b", "say \"hi\""}, ""},
       R"(Quillmar Tallyhall, ["a\\b", "say \"hi\""], )"
       "\n"},
      {{{std::string("\t\r\n\0", 4)}, "/d"},
       R"(Quillmar Tallyhall, ["\t\r\n\0"], /d)"
       "\n"},
      // Other unprintable characters: controls, DEL, C1 controls, format characters, line
      // and paragraph separators, unassigned code points.
      {{{"\x01\x1B\x7F", "\xC2\x85", "\xE2\x80\x8B", "\xE2\x80\xA8\xE2\x80\xA9", "\xCD\xB8"}, "/d"},
       R"(Quillmar Tallyhall, ["\u{1}\u{1b}\u{7f}", "\u{85}", "\u{200b}", "\u{2028}\u{2029}", "\u{378}"], /d)"
       "\n"},
      // Printable characters beyond ASCII, spaces and U+FFFD stand as they are.
      {{{"\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "\xC2\xA0", fffd}, "/d"},
       "Quillmar Tallyhall, [\"\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\", \"\xC2\xA0\", "
       "\"" +
           fffd + "\"], /d\n"},
      // The directory stands without quotes, its backslashes and double quotes as they are;
      // what would break or hide the line is escaped as in the arguments.
      {{{"p"}, "C:\\x \"y\"\tz"}, "Quillmar Tallyhall, [\"p\"], C:\\x \"y\"\\tz\n"},
      {{{"p"}, "/d\nQuillmar Tallyhall, [\"forged\"], /e\x1B[2K"},
       "Quillmar Tallyhall, [\"p\"], /d\\nQuillmar Tallyhall, [\"forged\"], /e\\u{1b}[2K\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::second_instance_line("Quillmar Tallyhall", c.start), c.line);
  }
}

TEST(SecondInstance, RunningInstancePrintsTheLineAndSendsTheEventToEveryWindow) {
  webshell::HeadlessShell app;
  for (const char* label : {"main", "settings"}) {
    webshell::WindowDescription d;
    d.label = label;
    app.open_window(d, {});
  }
  SecondStart start{{prog, "week 1", "x\\y"}, "/tmp/other dir"};
  testing::internal::CaptureStdout();
  shell::on_second_instance(app, "Quillmar Tallyhall", start);
  app.run_pending();
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "Quillmar Tallyhall, [\"/usr/bin/tallyhall\", \"week 1\", \"x\\\\y\"], /tmp/other dir\n");
  for (const char* label : {"main", "settings"}) {
    const auto& events = app.window(label)->events;
    ASSERT_EQ(events.size(), 1u) << label;
    EXPECT_EQ(events[0].name, "single-instance");
    EXPECT_EQ(events[0].payload_json,
              R"({"args":["/usr/bin/tallyhall","week 1","x\\y"],"cwd":"/tmp/other dir"})");
  }
}

}  // namespace
