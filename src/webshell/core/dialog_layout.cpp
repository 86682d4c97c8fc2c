#include "webshell/core/dialog_layout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace webshell {
namespace {

bool overlap(const ScreenBox& a, const ScreenBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(const ScreenBox& box, const ScreenBox& area) {
  return box.x >= area.x && box.y >= area.y && box.x + box.width <= area.x + area.width &&
         box.y + box.height <= area.y + area.height;
}

bool overlaps_any(const ScreenBox& box, const std::vector<ScreenBox>& up) {
  return std::any_of(up.begin(), up.end(), [&](const ScreenBox& b) { return overlap(box, b); });
}

// Moves `box` into `area` as far as it fits; a box larger than the area keeps its top left
// corner in it.
ScreenBox clamp_into(ScreenBox box, const ScreenBox& area) {
  box.x = std::max(area.x, std::min(box.x, area.x + area.width - box.width));
  box.y = std::max(area.y, std::min(box.y, area.y + area.height - box.height));
  return box;
}

}  // namespace

bool box_fits(int width, int height, const ScreenBox& area) {
  return width <= area.width * 9 / 10 && height <= area.height * 4 / 5;
}

ScreenBox place_box(const ScreenBox& wanted, const std::vector<ScreenBox>& up,
                    const ScreenBox& area) {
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
  for (const ScreenBox* c : {&below, &above, &after, &before}) {
    if (!inside(*c, area) || overlaps_any(*c, up)) continue;
    int distance = std::abs(c->x - wanted.x) + std::abs(c->y - wanted.y);
    if (distance < best_distance) {
      best = c;
      best_distance = distance;
    }
  }
  if (best != nullptr) return *best;
  ScreenBox cascaded = wanted;
  cascaded.x = up.back().x + box_cascade_step;
  cascaded.y = up.back().y + box_cascade_step;
  if (inside(cascaded, area)) return cascaded;
  // Moved back into the area from there, it could come to lie on the newest box again.
  cascaded.x = up.back().x - box_cascade_step;
  cascaded.y = up.back().y - box_cascade_step;
  return clamp_into(cascaded, area);
}

}  // namespace webshell
