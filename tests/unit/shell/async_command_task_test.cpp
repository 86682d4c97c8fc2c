// Window-opening and server commands as tasks: each answered once, after what it handed over.
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "call_fixture.h"
#include "shell/async_command_task.h"

namespace {

using nlohmann::json;
using Kind = webshell::HeadlessNotice::Kind;

TEST(Task, OpensThePromptAndAnswersNullAfterTheWindowWasMade) {
  shell_test::CallFixture f;
  auto a = f.call("open_settings", {{"x", 200}, {"y", 150}});
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value, nullptr);
  // The creation reached the event loop before the answer.
  ASSERT_EQ(f.notices.size(), 2u);
  EXPECT_EQ(f.notices[0].kind, Kind::window_opened);
  EXPECT_EQ(f.notices[1].kind, Kind::answer);
  const auto& d = f.notices[0].window;
  EXPECT_EQ(d.label, "settings");
  EXPECT_EQ(d.page, "settings.html");
  EXPECT_EQ(d.title, "Menu");
  EXPECT_EQ(d.inner_size.width, 540);
  EXPECT_EQ(d.inner_size.height, 340);
  ASSERT_TRUE(d.position.has_value());
  EXPECT_EQ(d.position->x, 200);
  EXPECT_EQ(d.position->y, 150);
  EXPECT_FALSE(d.resizable || d.minimizable || d.maximizable || d.closable);
  EXPECT_TRUE(d.always_on_top && d.focus);
}

TEST(Task, ASecondCallForAnOpenLabelIsRefusedAndLeavesTheWindowAsItIs) {
  shell_test::CallFixture f;
  ASSERT_TRUE(f.call("open_sync_data", {{"x", 10}, {"y", 20}}).ok);
  auto second = f.call("open_sync_data", {{"x", 500}, {"y", 500}});
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.value, "a window with label `sync_data` already exists");
  auto pos = f.app.inner_position("sync_data");
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(pos->x, 10);
  EXPECT_EQ(pos->y, 20);
}

TEST(Task, CallsForTheSameLabelAtOnceOpenOneWindow) {
  shell_test::CallFixture f;
  std::vector<shell::AnswerHandle> calls;
  for (int i = 0; i < 8; ++i)
    calls.push_back(f.send("open_modify_punch", {{"x", i}, {"y", i}}, f.main_ref));
  int opened = 0, refused = 0;
  for (const auto& h : calls) {
    auto a = f.wait(h);
    ASSERT_TRUE(a.has_value());
    (a->ok ? opened : refused)++;
  }
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(refused, 7);
}

TEST(Task, ArgumentErrorsComeFromTheTask) {
  shell_test::CallFixture f;
  auto a = f.call("get_user_data",
                  {{"user", "u"}, {"pass", "p"}, {"version", "0.7.0"}, {"debugServer", "true"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value.get<std::string>().rfind(
                "invalid args `debugServer` for command `get_user_data`: ", 0),
            0u);
  auto y = f.call("open_settings", {{"x", 5}});
  EXPECT_EQ(y.value,
            "invalid args `y` for command `open_settings`: command open_settings missing required "
            "key y");
  EXPECT_EQ(f.app.window("settings"), nullptr);
}

TEST(Task, RunsToItsEndWhenTheCallerClosesAndItsAnswerIsDropped) {
  shell_test::CallFixture f;
  ASSERT_TRUE(f.call("open_settings", {{"x", 0}, {"y", 0}}).ok);
  auto menu = f.app.window("settings")->ref;
  // The menu is gone before its call is answered: closed first, so no race decides the order.
  f.app.close_window("settings");
  f.app.run_pending();
  auto h = f.send("open_sync_data", {{"x", 0}, {"y", 0}}, menu);
  // The task still opens its window; its answer finds no window and is dropped.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (f.app.window("sync_data") == nullptr && std::chrono::steady_clock::now() < until)
    f.app.run_for(std::chrono::milliseconds(20));
  f.app.run_for(std::chrono::milliseconds(100));
  EXPECT_NE(f.app.window("sync_data"), nullptr);
  EXPECT_EQ(f.app.window("settings"), nullptr);
  for (const auto& n : f.notices)
    EXPECT_FALSE(n.kind == Kind::answer && n.answer.id == h.success_id);
}

TEST(Task, ManyCallsAreEachAnsweredOnce) {
  shell_test::CallFixture f;
  const char* commands[] = {"open_settings",     "open_sync_data",
                            "open_submit_sheet", "open_missing_timesheets_prompt",
                            "open_modify_punch", "open_file_creation_prompt"};
  std::vector<shell::AnswerHandle> calls;
  for (const char* c : commands) calls.push_back(f.send(c, {{"x", 1}, {"y", 1}}, f.main_ref));
  for (const auto& h : calls) {
    auto a = f.wait(h);
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(a->ok);
  }
  f.app.run_pending();
  std::size_t answers = 0;
  for (const auto& n : f.notices) answers += n.kind == Kind::answer;
  EXPECT_EQ(answers, calls.size());
  for (const char* label : {"settings", "sync_data", "submit_sheet", "missing_timesheets_prompt",
                            "modify_punch", "file_creation"})
    EXPECT_NE(f.app.window(label), nullptr) << label;
}

// A task hands its answer to the shell as its last step, on a worker, while the event loop may
// already have taken the answer. The shell may go only once its tasks have ended; if it went
// at the answer, ThreadSanitizer (./dev tsan) reports the worker still signalling it.
TEST(Task, TheShellGoesOnlyAfterItsTasksHaveEnded) {
  for (int i = 0; i < 200; ++i) {
    auto app = std::make_unique<webshell::HeadlessShell>();
    webshell::WindowDescription d;
    d.label = "main";
    auto main = app->open_window(d, {});
    shell::AnswerHandle h{app.get(), main, 1, 2};
    shell::command_dispatcher(
        shell::CommandMessage{"open_settings", {{"x", 1}, {"y", 1}}, app.get(), main}, h);
    while (app->window("main")->answers.empty()) app->run_for(std::chrono::milliseconds(20));
    shell::wait_for_running_tasks();
    app.reset();
  }
}

}  // namespace
