// The headless shell: events to every open window in order, FIFO hand-over, dropped answers,
// close requests.
#include <thread>

#include <gtest/gtest.h>

#include "webshell/headless/headless_shell.h"

namespace {

using nlohmann::json;

// A description with only the label set; every other field keeps its default.
webshell::WindowDescription window(const char* label) {
  webshell::WindowDescription d;
  d.label = label;
  return d;
}

// Events wait in a queue until run_pending; because the worker is joined first, each of the two
// windows gets "first", the worker's 100 events in order, then "no-payload", 102 in all. A nullopt
// payload leaves payload_json empty.
TEST(HeadlessShell, EventsReachEveryOpenWindowInTheOrderSentFromAnyThread) {
  webshell::HeadlessShell app;
  app.open_window(window("main"), {});
  app.open_window(window("settings"), {});
  app.emit("first", json{{"n", 1}});
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) app.emit("worker", json{{"n", i}});
  });
  worker.join();
  app.emit("no-payload", std::nullopt);
  app.run_pending();
  for (const char* label : {"main", "settings"}) {
    const auto& events = app.window(label)->events;
    ASSERT_EQ(events.size(), 102u) << label;
    EXPECT_EQ(events.front().name, "first");
    for (int i = 0; i < 100; ++i) EXPECT_EQ(events[1 + i].payload()->at("n"), i);
    EXPECT_EQ(events.back().name, "no-payload");
    EXPECT_FALSE(events.back().payload_json.has_value());
  }
}

// Work posted from another thread runs only at run_pending and strictly in order, so index i holds
// i.
TEST(HeadlessShell, WorkIsTakenUpInTheOrderHandedOver) {
  webshell::HeadlessShell app;
  std::vector<int> order;
  std::thread a([&] {
    for (int i = 0; i < 500; ++i) app.post([&order, i] { order.push_back(i); });
  });
  a.join();
  app.run_pending();
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
}

// old_ref names a closed window; a new window takes the same label, yet answers 7 and 8 sent to
// old_ref, from this thread and another, never reach it, so answers follow the window itself, not
// its label.
TEST(HeadlessShell, AnAnswerForAClosedWindowIsDroppedEvenWhenItsLabelIsReused) {
  webshell::HeadlessShell app;
  auto old_ref = app.open_window(window("sync_data"), {});
  ASSERT_TRUE(app.close_window("sync_data"));
  app.run_pending();
  // An empty result means accepted; the window is made at the next run_pending.
  ASSERT_FALSE(app.create_window(window("sync_data")).has_value());
  app.run_pending();
  app.deliver_answer(old_ref, 7, "late");
  std::thread([&] { app.deliver_answer(old_ref, 8, "later"); }).join();
  app.run_pending();
  ASSERT_NE(app.window("sync_data"), nullptr);
  EXPECT_TRUE(app.window("sync_data")->answers.empty());
}

// Once accepted, a label is held: a second create is refused with that text even though
// inner_position shows the window is not made until run_pending.
TEST(HeadlessShell, AWindowAcceptedButNotYetMadeHoldsItsLabel) {
  webshell::HeadlessShell app;
  EXPECT_FALSE(app.create_window(window("settings")).has_value());
  auto refusal = app.create_window(window("settings"));
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(*refusal, "a window with label `settings` already exists");
  EXPECT_FALSE(app.inner_position("settings").has_value());  // not made yet
  app.run_pending();
  EXPECT_TRUE(app.inner_position("settings").has_value());
}

// For each case, the caller's callback runs once on the event loop with whether the window closed,
// and a window_closed notice is sent only when it did; a window that is not closable, or not open,
// answers false and sends none.
TEST(HeadlessShell, ACloseRequestClosesAClosableWindowAndSaysSoOnce) {
  struct Case {
    const char* name;
    bool open;
    bool closable;
    bool to_page;
    bool closes;
  };
  const Case cases[] = {
      {"closable", true, true, false, true},
      // No page here to decide: the window goes, as when a page cannot answer.
      {"asks its page", true, true, true, true},
      {"not closable", true, false, false, false},
      {"not open", false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> closed_labels;
    webshell::HeadlessShell app([&](const webshell::HeadlessNotice& n) {
      if (n.kind == webshell::HeadlessNotice::Kind::window_closed)
        closed_labels.push_back(n.window.label);
    });
    auto d = window("main");
    d.closable = c.closable;
    d.close_request_to_page = c.to_page;
    if (c.open) app.open_window(d, {});
    std::vector<bool> answers;
    std::thread([&] {
      // The request comes from another thread; the decision waits for the event loop, so answers
      // stays empty until run_pending.
      app.request_close("main", [&](bool closed) { answers.push_back(closed); });
    }).join();
    EXPECT_TRUE(answers.empty());  // decided on the event loop, not by the caller
    app.run_pending();
    EXPECT_EQ(answers, std::vector<bool>{c.closes});
    EXPECT_EQ(app.window("main") == nullptr, c.closes || !c.open);
    EXPECT_EQ(closed_labels,
              c.closes ? std::vector<std::string>{"main"} : std::vector<std::string>{});
  }
}

}  // namespace
