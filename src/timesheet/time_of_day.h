// Times of day as the pages write them: the 24-hour form "%H:%M" of the form's selects, the
// 12-hour form "%l:%M %p" of the punch table, and the arithmetic on them.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace timesheet {

struct TimeOfDay {
  int hours = 0;    // 0 to 23
  int minutes = 0;  // 0 to 59
  int seconds = 0;  // 0 to 59
  std::int32_t nanoseconds = 0;

  auto operator<=>(const TimeOfDay&) const = default;
};

// "%H:%M": hour 0 to 23 and minute 0 to 59, one or two digits each, white space allowed
// before each; nothing may follow.
std::optional<TimeOfDay> read_time_24(std::string_view text);

// "%l:%M %p": hour 1 to 12, minute, any white space, then AM or PM in any case.
std::optional<TimeOfDay> read_time_12(std::string_view text);

// The general reading: hours and minutes, optionally seconds with a decimal fraction, white
// space allowed around every part.
std::optional<TimeOfDay> read_time_standard(std::string_view text);

// " 9:00 AM", "12:15 PM": the hour right-aligned in two characters.
std::string format_time_12(TimeOfDay time);

// "09:00".
std::string format_time_24(TimeOfDay time);

// The duration text from start to end: whole hours, ":", the remaining minutes. Both parts
// carry the sign of the difference; only zero minutes are written with two digits ("00").
std::string duration_text(TimeOfDay start, TimeOfDay end);

// Whether [start_a, end_a) and [start_b, end_b) overlap; ranges that only touch do not.
bool time_ranges_overlap(TimeOfDay start_a, TimeOfDay end_a, TimeOfDay start_b, TimeOfDay end_b);

// The refusal text for a time text that a reading refused; `form` names what was expected.
std::string unreadable_time_text(std::string_view text, std::string_view form);

}  // namespace timesheet
