// The program's default window icon, drawn in code so that nothing is read from disk.
#pragma once

#include <cstdint>
#include <vector>

namespace webshell {

inline constexpr int window_icon_size = 256;

// 256 x 256 pixels, 8-bit RGBA, rows top to bottom: 262,144 bytes.
std::vector<std::uint8_t> draw_window_icon();

}  // namespace webshell
