// Small cursor helpers shared by the date and time readers: white space, digit runs, literals.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace timesheet {

// A position in a text being read from left to right.
struct TextScan {
  std::string_view text;
  std::size_t pos = 0;
};

inline bool at_end(const TextScan& s) {
  return s.pos >= s.text.size();
}

// The readers accept the ASCII white-space characters (as isspace in the C locale); a
// locale-dependent test would make the same page text readable on one machine and not another.
inline bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline void skip_white_space(TextScan& s) {
  while (!at_end(s) && is_white_space(s.text[s.pos])) ++s.pos;
}

inline bool take_literal(TextScan& s, char c) {
  if (at_end(s) || s.text[s.pos] != c) return false;
  ++s.pos;
  return true;
}

// Reads between min_digits and max_digits decimal digits and stops before the next
// character even when it is a digit too. Gives nothing when fewer than min_digits are there
// or the value would pass `limit`.
inline std::optional<long> take_digits(TextScan& s, std::size_t min_digits, std::size_t max_digits,
                                       long limit) {
  long value = 0;
  std::size_t count = 0;
  while (count < max_digits && !at_end(s) && s.text[s.pos] >= '0' && s.text[s.pos] <= '9') {
    value = value * 10 + (s.text[s.pos] - '0');
    if (value > limit) return std::nullopt;
    ++s.pos;
    ++count;
  }
  if (count < min_digits) return std::nullopt;
  return value;
}

}  // namespace timesheet
