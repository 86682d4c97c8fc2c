#include "webshell/core/window_icon.h"

#include <algorithm>
#include <cmath>

namespace webshell {
namespace {

// Coverage of a pixel by a shape given as a signed distance (negative inside), smoothed over
// one pixel so that edges are not jagged.
double coverage(double distance) {
  return std::clamp(0.5 - distance, 0.0, 1.0);
}

double rounded_square(double x, double y, double half, double radius) {
  double qx = std::abs(x) - (half - radius);
  double qy = std::abs(y) - (half - radius);
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double box(double x, double y, double x0, double y0, double x1, double y1) {
  double dx = std::max(x0 - x, x - x1);
  double dy = std::max(y0 - y, y - y1);
  return std::max(dx, dy);
}

}  // namespace

std::vector<std::uint8_t> draw_window_icon() {
  const int n = window_icon_size;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(n) * n * 4);
  const double c = n / 2.0;
  for (int py = 0; py < n; ++py) {
    for (int px = 0; px < n; ++px) {
      double x = px + 0.5 - c;
      double y = py + 0.5 - c;
      // A teal tile with a white "T" over a sheet's ruled lines.
      double tile = coverage(rounded_square(x, y, 120, 40));
      double r = 25, g = 160, b = 150;
      double lines = 0;
      for (int i = 0; i < 3; ++i) {
        double ly = 30 + i * 28;
        lines = std::max(lines, coverage(box(x, y, -70, ly - 5, 70, ly + 5)));
      }
      double bar = coverage(box(x, y, -70, -80, 70, -52));
      double stem = coverage(box(x, y, -14, -80, 14, 10));
      double mark = std::max({bar, stem, lines * 0.8});
      r = r + (255 - r) * mark;
      g = g + (255 - g) * mark;
      b = b + (255 - b) * mark;
      std::size_t i = (static_cast<std::size_t>(py) * n + px) * 4;
      rgba[i] = static_cast<std::uint8_t>(std::lround(r));
      rgba[i + 1] = static_cast<std::uint8_t>(std::lround(g));
      rgba[i + 2] = static_cast<std::uint8_t>(std::lround(b));
      rgba[i + 3] = static_cast<std::uint8_t>(std::lround(255 * tile));
    }
  }
  return rgba;
}

}  // namespace webshell
