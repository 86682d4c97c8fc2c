/*
 * Decides whether the ordinary message box fits the screen and where a box goes when others are
 * up, by plain rectangle arithmetic on ScreenBox. place_box keeps the wanted place when it
 * overlaps nothing. Otherwise it tries four places around the bounding rectangle of all boxes up.
 * Only when none of those is both free and inside the area does it score a wider set of clamped
 * candidates by how much of any one box up they cover. The helpers keep no state; each works only
 * on its arguments.
 */
#include "webshell/core/dialog_layout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace webshell {
namespace {

bool overlap(const ScreenBox& a, const ScreenBox& b) {
  // Half-open on both axes: boxes that only share an edge, such as a.x + a.width == b.x, do not
  // overlap.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(const ScreenBox& box, const ScreenBox& area) {
  return box.x >= area.x && box.y >= area.y && box.x + box.width <= area.x + area.width &&
         box.y + box.height <= area.y + area.height;
}

bool overlaps_any(const ScreenBox& box, const std::vector<ScreenBox>& up) {
  return std::any_of(up.begin(), up.end(), [&](const ScreenBox& b) { return overlap(box, b); });
}

// The share of `box` that `cover` lies over, from 0 to 1.
double covered_share(const ScreenBox& box, const ScreenBox& cover) {
  // Width and height of the intersection, which are zero or less when the boxes do not meet. For
  // example, box {0,0,100,100} under cover {50,50,100,100} gives 50 by 50, so 2500 / 10000 = 0.25.
  const long long width =
      std::min(box.x + box.width, cover.x + cover.width) - std::max(box.x, cover.x);
  const long long height =
      std::min(box.y + box.height, cover.y + cover.height) - std::max(box.y, cover.y);
  // A box with no area counts as uncovered, which also keeps the division below from being by
  // zero.
  if (width <= 0 || height <= 0 || box.width <= 0 || box.height <= 0) return 0;
  return static_cast<double>(width * height) / (static_cast<double>(box.width) * box.height);
}

// Moves `box` into `area` as far as it fits; a box larger than the area keeps its top left
// corner in it.
ScreenBox clamp_into(ScreenBox box, const ScreenBox& area) {
  // The min pulls the box's right edge into the area, and the max then wins for an oversized box.
  // For example, area {0,0,800,600} and a box 1000 wide at x 100 give min(100, -200) = -200 and
  // max(0, -200) = 0.
  box.x = std::max(area.x, std::min(box.x, area.x + area.width - box.width));
  box.y = std::max(area.y, std::min(box.y, area.y + area.height - box.height));
  return box;
}

}  // namespace

bool box_fits(int width, int height, const ScreenBox& area) {
  // Multiplies before dividing, in int. A 1920 by 1080 area takes a box of at most 1728 by 864.
  return width <= area.width * 9 / 10 && height <= area.height * 4 / 5;
}

ScreenBox place_box(const ScreenBox& wanted, const std::vector<ScreenBox>& up,
                    const ScreenBox& area) {
  // Returns wanted even when it lies partly outside area. With up empty the function always ends
  // here, so the INT_MAX and INT_MIN sentinels below never survive.
  if (!overlaps_any(wanted, up)) return wanted;
  int top = INT_MAX, bottom = INT_MIN, left = INT_MAX, right = INT_MIN;
  for (const ScreenBox& b : up) {
    top = std::min(top, b.y);
    bottom = std::max(bottom, b.y + b.height);
    left = std::min(left, b.x);
    right = std::max(right, b.x + b.width);
  }
  ScreenBox below = wanted, above = wanted, after = wanted, before = wanted;
  below.y = bottom + box_gap;
  above.y = top - box_gap - wanted.height;
  after.x = right + box_gap;
  before.x = left - box_gap - wanted.width;
  const ScreenBox* best = nullptr;
  int best_distance = INT_MAX;
  // Example: wanted {100,100,200,100}, one box up at {150,120,200,100}, area {0,0,1000,800}. The
  // candidates are below y 228 (distance 128), above y 12 (88), right x 358 (258) and left x -58.
  // Left is outside the area, so above wins.
  for (const ScreenBox* c : {&below, &above, &after, &before}) {
    if (!inside(*c, area) || overlaps_any(*c, up)) continue;
    int distance = std::abs(c->x - wanted.x) + std::abs(c->y - wanted.y);
    if (distance < best_distance) {
      best = c;
      best_distance = distance;
    }
  }
  if (best != nullptr) return *best;

  // No free place: the one that covers the least of any one box up.
  std::vector<ScreenBox> candidates{clamp_into(wanted, area)};
  const int area_right = area.x + area.width - wanted.width;
  const int area_bottom = area.y + area.height - wanted.height;
  // The four corners. When the box is wider or taller than the area, area_right or area_bottom
  // falls before the area's edge, and clamp_into pulls it back.
  for (int x : {area.x, area_right})
    for (int y : {area.y, area_bottom})
      candidates.push_back(clamp_into({x, y, wanted.width, wanted.height}, area));
  for (const ScreenBox& b : up) {
    ScreenBox beside[4] = {wanted, wanted, wanted, wanted};
    beside[0].y = b.y + b.height + box_gap;
    beside[1].y = b.y - box_gap - wanted.height;
    beside[2].x = b.x + b.width + box_gap;
    beside[3].x = b.x - box_gap - wanted.width;
    for (const ScreenBox& c : beside) candidates.push_back(clamp_into(c, area));
  }
  ScreenBox chosen = candidates.front();
  // Any share is at most 1, so the first candidate, the clamped wanted, is always taken first.
  double chosen_share = 2;
  for (const ScreenBox& c : candidates) {
    double share = 0;
    // A candidate's score is the largest share it hides of any single box up, not the sum over all
    // boxes.
    for (const ScreenBox& b : up) share = std::max(share, covered_share(b, c));
    int distance = std::abs(c.x - wanted.x) + std::abs(c.y - wanted.y);
    // Equal shares go to the candidate nearer wanted. At equal distance the earlier candidate
    // stays.
    if (share < chosen_share ||
        (share == chosen_share &&
         distance < std::abs(chosen.x - wanted.x) + std::abs(chosen.y - wanted.y))) {
      chosen = c;
      chosen_share = share;
    }
  }
  return chosen;
}

}  // namespace webshell
