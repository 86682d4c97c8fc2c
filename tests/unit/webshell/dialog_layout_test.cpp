// Where a message box goes when others are up.
#include "webshell/core/dialog_layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace webshell {
namespace {

const ScreenBox screen{0, 0, 1920, 1080};

std::string text(const ScreenBox& b) {
  return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" +
         std::to_string(b.height);
}

TEST(PlaceBox, GoesBesideTheBoxesUpNearestFirstAndOnlyInsideTheArea) {
  struct Case {
    const char* what;
    ScreenBox wanted;
    std::vector<ScreenBox> up;
    ScreenBox area, placed;
  };
  const Case cases[] = {
      {"nothing up", {700, 500, 486, 81}, {}, screen, {700, 500, 486, 81}},
      {"beside one, not over it",
       {700, 500, 486, 81},
       {{100, 100, 154, 81}},
       screen,
       {700, 500, 486, 81}},
      // The close question centred on the same window as a page's small question.
      {"over a smaller one: below it",
       {717, 500, 486, 81},
       {{883, 500, 154, 81}},
       screen,
       {717, 589, 486, 81}},
      {"the same place as one: below it",
       {665, 485, 590, 110},
       {{665, 485, 590, 110}},
       screen,
       {665, 603, 590, 110}},
      {"no room below: above",
       {700, 950, 486, 81},
       {{700, 950, 486, 81}},
       screen,
       {700, 861, 486, 81}},
      {"below all of several, none above",
       {700, 0, 486, 81},
       {{700, 0, 486, 81}, {650, 89, 486, 81}},
       screen,
       {700, 178, 486, 81}},
      // Neither above nor below it has room for a box as tall as half the screen.
      {"a tall one: left of it, the nearer side",
       {700, 290, 400, 500},
       {{700, 240, 520, 600}},
       screen,
       {292, 290, 400, 500}},
      {"in a work area below a panel",
       {700, 40, 486, 81},
       {{700, 40, 486, 81}},
       {0, 32, 1920, 1048},
       {700, 129, 486, 81}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenBox placed = place_box(c.wanted, c.up, c.area);
    EXPECT_EQ(text(placed), text(c.placed));
  }
}

TEST(PlaceBox, WithNoFreePlaceCoversTheLeastOfAnyOneBoxUp) {
  struct Case {
    const char* what;
    ScreenBox wanted;
    std::vector<ScreenBox> up;
    ScreenBox area, placed;
  };
  const Case cases[] = {
      // Two questions up on a 1366 x 768 screen, and a long text's box centred on the main
      // window: its own place would cover the small one whole; the top right corner covers a
      // fifth of the other.
      {"a large box over two small ones",
       {355, 148, 590, 524},
       {{573, 369, 154, 81}, {407, 458, 486, 81}},
       {0, 0, 1366, 768},
       {776, 0, 590, 524}},
      // Half of a wide box rather than the whole of a small one.
      {"never a small one whole",
       {200, 150, 400, 400},
       {{0, 0, 800, 300}, {300, 400, 200, 80}},
       {0, 0, 800, 600},
       {200, 0, 400, 400}},
      {"larger than the area: its corner in it",
       {0, 0, 900, 700},
       {{0, 0, 800, 600}},
       {0, 0, 800, 600},
       {0, 0, 900, 700}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text(place_box(c.wanted, c.up, c.area)), text(c.placed));
  }
}

}  // namespace
}  // namespace webshell
