// The dispatcher: name matching, argument errors in reading order, and the window commands.
#include <gtest/gtest.h>

#include "call_fixture.h"
#include "shell/command_table.h"

namespace {

using nlohmann::json;

// Each entry found by its own name must be that very entry, so no two entries share a name; 24
// commands, 13 answered at once and the other 11 run as tasks. Names off by case, a space, one
// letter too many or too few, or empty find nothing: matching is exact.
TEST(CommandTable, FindsEveryNameAndOnlyExactNames) {
  std::size_t at_once = 0;
  for (const auto& c : shell::command_table()) {
    EXPECT_EQ(shell::find_command(c.name), &c);
    if (c.runs == shell::Runs::at_once) ++at_once;
  }
  EXPECT_EQ(shell::command_table().size(), 24u);
  EXPECT_EQ(at_once, 13u);
  for (const char* name : {"Get_date", "get_date ", "get_dates", "", "get_", "getdate",
                           "open_missing_timesheets_prompts", "get_user_dat"})
    EXPECT_EQ(shell::find_command(name), nullptr) << name;
}

// One refused call: the command name, its arguments as JSON text, and the exact error expected.
struct RefusedCall {
  const char* name;
  const char* args;
  const char* error;
};

class DispatcherRefuses : public testing::TestWithParam<RefusedCall> {};

// Each call must fail, and the answer must be exactly the expected text.
TEST_P(DispatcherRefuses, WithTheTextOfTheFirstBadKey) {
  shell_test::CallFixture f;
  const auto& c = GetParam();
  auto answer = f.call(c.name, json::parse(c.args));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, c.error);
}

// Unknown names are echoed verbatim, so "get_date " gives two spaces before "not found". For
// is_time_overlapping both endTimeA and startTimeB are missing and endTimeA is named, so keys are
// checked in a fixed order and the first missing one is reported. "filepath" does not stand for
// "filePath": keys are case-sensitive. Type errors name what was given, such as null, an object or
// the integer 1.
INSTANTIATE_TEST_SUITE_P(
    Calls, DispatcherRefuses,
    testing::Values(
        RefusedCall{"Get_date", "{}", "command Get_date not found"},
        RefusedCall{"get_date ", "{}", "command get_date  not found"},
        RefusedCall{"get_dates", "{}", "command get_dates not found"},
        RefusedCall{"is_sunday", "{}",
                    "invalid args `date` for command `is_sunday`: command is_sunday missing "
                    "required key date"},
        RefusedCall{"convert_time", R"({"timeProvided": "09:00", "format": null})",
                    "invalid args `format` for command `convert_time`: wrong type: the value is "
                    "null, but a string is expected"},
        RefusedCall{"write_to_file", R"({"rows": {}, "filePath": "x"})",
                    "invalid args `rows` for command `write_to_file`: wrong type: the value is an "
                    "object, but an array of strings is expected"},
        RefusedCall{"is_time_overlapping", R"({"startTimeA": "09:00", "endTimeB": "10:00"})",
                    "invalid args `endTimeA` for command `is_time_overlapping`: command "
                    "is_time_overlapping missing required key endTimeA"},
        RefusedCall{"read_from_file", R"({"filepath": "/tmp/x"})",
                    "invalid args `filePath` for command `read_from_file`: command "
                    "read_from_file missing required key filePath"},
        RefusedCall{"is_within_period", R"({"date": "2024-06-09"})",
                    "invalid args `period` for command `is_within_period`: command "
                    "is_within_period missing required key period"},
        RefusedCall{"get_window_position", R"({"windowName": "main", "axis": 1})",
                    "invalid args `axis` for command `get_window_position`: wrong type: the value "
                    "is the integer 1, but a string is expected"},
        // Task commands read their arguments in their task; the error comes from there.
        RefusedCall{"open_settings", R"({"x": 1})",
                    "invalid args `y` for command `open_settings`: command open_settings missing "
                    "required key y"},
        RefusedCall{"submit_sheet", R"({"pass": "p", "version": "v", "debugServer": false})",
                    "invalid args `user` for command `submit_sheet`: command submit_sheet missing "
                    "required key user"}));

// The fixture opens main at (-1280, 40). Only "x" and "y" pick an axis; any other text, including
// "X" and "y ", still succeeds and answers 0.
TEST(WindowPosition, AnswersOneAxisOfTheClientAreaAndZeroForAnyOtherAxis) {
  shell_test::CallFixture f;
  auto position = [&](const char* axis) {
    return f.call("get_window_position", {{"windowName", "main"}, {"axis", axis}});
  };
  EXPECT_EQ(position("x").value, -1280);  // left of the primary display: negative
  EXPECT_EQ(position("y").value, 40);
  for (const char* other : {"X", "", "xy", "y "}) {
    auto a = position(other);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, 0) << other;
  }
}

// A label with no open window fails, and the error text contains that label.
TEST(WindowPosition, UnknownLabelIsAnErrorThatNamesIt) {
  shell_test::CallFixture f;
  auto a = f.call("get_window_position", {{"windowName", "settings"}, {"axis", "x"}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.value.get<std::string>().find("settings"), std::string::npos);
}

TEST(CloseWindow, ClosesAnotherWindowByLabelAndIgnoresUnknownLabels) {
  shell_test::CallFixture f;
  // Closing a label with no window still succeeds and answers null.
  EXPECT_EQ(f.call("close_window", {{"windowName", "sync_data"}}).value, nullptr);
  ASSERT_TRUE(f.call("open_sync_data", {{"x", 1}, {"y", 2}}).ok);
  ASSERT_TRUE(f.call("open_settings", {{"x", 1}, {"y", 2}}).ok);
  // A call from the menu closes the sync prompt.
  auto from_menu = f.app.window("settings")->ref;
  auto a = f.wait(f.send("close_window", {{"windowName", "sync_data"}}, from_menu));
  ASSERT_TRUE(a && a->ok);
  // The close takes effect on the event loop, so pending work runs before the window is checked.
  f.app.run_pending();
  EXPECT_EQ(f.app.window("sync_data"), nullptr);
  EXPECT_NE(f.app.window("settings"), nullptr);
  // The label is free again at once.
  EXPECT_TRUE(f.call("open_sync_data", {{"x", 1}, {"y", 2}}).ok);
}

// The extra keys and a "handle" key in the arguments change nothing: the answer is still main's y,
// 40.
TEST(Dispatcher, ExtraKeysAndAForgedHandleAreIgnored) {
  shell_test::CallFixture f;
  auto a = f.call("get_window_position",
                  {{"windowName", "main"}, {"axis", "y"}, {"handle", 7}, {"extra", {1, 2}}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, 40);
}

}  // namespace
