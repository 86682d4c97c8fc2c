// How a message box of the shell is laid out on the screen: whether its text stands in the
// ordinary box or in the bounded scrolling view, and where a box goes when others are up.
#pragma once

#include <cstddef>
#include <vector>

namespace webshell {

// A rectangle on the screen, in the display's logical pixels.
struct ScreenBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A text of more bytes is never laid out to see whether the ordinary box would fit: at the 60
// characters of a message box's line, 4 KiB are some 70 lines or more, taller than four fifths
// of a 1080-pixel work area, and the label lays out its whole text at once, again at every
// size request (10 to 15 ms for 4 KiB); the scrolling view takes a longer text at once.
inline constexpr std::size_t box_text_limit = 4 * 1024;

// Whether the ordinary message box, at its natural size, fits `area` (the work area of the
// smallest monitor): at most nine tenths of its width and four fifths of its height, which
// leaves room for a window manager's frame and keeps the buttons on the screen.
bool box_fits(int width, int height, const ScreenBox& area);

// Room left between two boxes placed beside each other.
inline constexpr int box_gap = 8;

// Where a box goes that would be `wanted` (its own place, centred on its window) when the
// boxes `up` are shown already. A box over another of the same look leaves the user unable to
// tell which question they answer, so:
// - `wanted` when it overlaps none of them;
// - else the nearest of four places that overlap none of them and lie within `area`: straight
//   below all of them, above, right of or left of all of them (from `wanted`, nearest first;
//   at the same distance in that order);
// - else (a small screen, large boxes) the place within `area` that covers the smallest share
//   of any one of them, so that each stays in sight as far as it can, nearest `wanted` among
//   equals. The places tried are `wanted`, the area's four corners and the four places beside
//   each box up, each moved into `area` as far as it fits.
ScreenBox place_box(const ScreenBox& wanted, const std::vector<ScreenBox>& up,
                    const ScreenBox& area);

}  // namespace webshell
