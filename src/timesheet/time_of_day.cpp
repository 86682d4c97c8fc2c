/*
 * Reads time-of-day texts into TimeOfDay in three ways and writes them back. The 24-hour and
 * 12-hour readings share take_hour_minute, which allows white space before the hour and the minute
 * but none before the colon, and both refuse anything after the minutes or the AM/PM word. The
 * standard reading allows white space around every part, optional seconds and a fraction of a
 * second.
 */
#include "timesheet/time_of_day.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "timesheet/text_scan.h"

namespace timesheet {
namespace {

// Hour and minute with white space before each, the shape that both pattern readings share.
std::optional<TimeOfDay> take_hour_minute(TextScan& s, int lowest_hour, int highest_hour) {
  skip_white_space(s);
  // At most two digits are taken, so "123:00" stops after 12 and then fails for want of a colon.
  // The limit of 99 lets the range test below refuse "24".
  std::optional<long> h = take_digits(s, 1, 2, 99);
  if (!h || *h < lowest_hour || *h > highest_hour) return std::nullopt;
  if (!take_literal(s, ':')) return std::nullopt;
  skip_white_space(s);
  std::optional<long> m = take_digits(s, 1, 2, 59);
  if (!m) return std::nullopt;
  return TimeOfDay{static_cast<int>(*h), static_cast<int>(*m)};
}

bool take_word_ignoring_case(TextScan& s, std::string_view upper) {
  // The length test keeps the comparison inside the text. upper must hold capital letters, as only
  // the text's letters are folded.
  if (s.text.size() - s.pos < upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    char c = s.text[s.pos + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  s.pos += upper.size();
  return true;
}

// Nanoseconds are left out, so durations count whole seconds.
std::int64_t seconds_of_day(TimeOfDay t) {
  return t.hours * 3600 + t.minutes * 60 + t.seconds;
}

}  // namespace

std::optional<TimeOfDay> read_time_24(std::string_view text) {
  TextScan s{text};
  std::optional<TimeOfDay> time = take_hour_minute(s, 0, 23);
  if (!time || !at_end(s)) return std::nullopt;
  return time;
}

std::optional<TimeOfDay> read_time_12(std::string_view text) {
  TextScan s{text};
  std::optional<TimeOfDay> time = take_hour_minute(s, 1, 12);
  if (!time) return std::nullopt;
  skip_white_space(s);
  bool pm = false;
  if (take_word_ignoring_case(s, "PM")) {
    pm = true;
  } else if (!take_word_ignoring_case(s, "AM")) {
    return std::nullopt;
  }
  if (!at_end(s)) return std::nullopt;
  time->hours %= 12;  // 12 AM is hour 0, 12 PM hour 12
  if (pm) time->hours += 12;
  return time;
}

std::optional<TimeOfDay> read_time_standard(std::string_view text) {
  TextScan s{text};
  skip_white_space(s);
  std::optional<long> h = take_digits(s, 1, 2, 23);
  if (!h) return std::nullopt;
  skip_white_space(s);
  if (!take_literal(s, ':')) return std::nullopt;
  skip_white_space(s);
  std::optional<long> m = take_digits(s, 1, 2, 59);
  if (!m) return std::nullopt;
  TimeOfDay time{static_cast<int>(*h), static_cast<int>(*m)};

  // Seconds are optional; a fraction of a second only follows seconds.
  TextScan before_seconds = s;
  skip_white_space(s);
  if (take_literal(s, ':')) {
    skip_white_space(s);
    std::optional<long> sec = take_digits(s, 1, 2, 59);
    if (!sec) return std::nullopt;
    time.seconds = static_cast<int>(*sec);
    if (take_literal(s, '.')) {
      std::size_t digits = 0;
      // The first fraction digit counts 100,000,000 nanoseconds, so ".5" gives 500,000,000. After
      // nine digits the scale is 0, so further digits add nothing.
      std::int32_t scale = 100'000'000;
      while (!at_end(s) && s.text[s.pos] >= '0' && s.text[s.pos] <= '9') {
        // Digits past the ninth are below a nanosecond and do not change any comparison
        // that the punches need.
        time.nanoseconds += (s.text[s.pos] - '0') * scale;
        scale /= 10;
        ++s.pos;
        ++digits;
      }
      // A point with no digit after it, as in "12:00:00.", is refused.
      if (digits == 0) return std::nullopt;
    }
  } else {
    // With no second colon, the scan goes back to just after the minutes, and the trailing white
    // space is skipped below.
    s = before_seconds;
  }
  skip_white_space(s);
  if (!at_end(s)) return std::nullopt;
  return time;
}

std::string format_time_12(TimeOfDay time) {
  // Hour 0 prints as 12 AM and hour 12 as 12 PM, while hours 13 to 23 print as 1 to 11 PM.
  int hour12 = time.hours % 12;
  if (hour12 == 0) hour12 = 12;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%2d:%02d %s", hour12, time.minutes,
                time.hours < 12 ? "AM" : "PM");
  return buffer;
}

std::string format_time_24(TimeOfDay time) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d", time.hours, time.minutes);
  return buffer;
}

std::string duration_text(TimeOfDay start, TimeOfDay end) {
  const std::int64_t s = seconds_of_day(end) - seconds_of_day(start);
  const std::int64_t hours = s / 3600;  // C++ division truncates toward zero
  // Minutes are what remains after whole hours. For 09:00 to 17:45, that is 31,500 seconds, 8
  // hours and 525 - 480 = 45 minutes, giving "8:45".
  const std::int64_t minutes = s / 60 - 60 * hours;
  return std::to_string(hours) + ":" + (minutes == 0 ? std::string("00") : std::to_string(minutes));
}

bool time_ranges_overlap(TimeOfDay start_a, TimeOfDay end_a, TimeOfDay start_b, TimeOfDay end_b) {
  // When A starts later, the ranges meet only if A starts before B ends. Otherwise they meet only
  // if A ends after B starts.
  if (start_a > start_b) return start_a < end_b;
  return end_a > start_b;
}

std::string unreadable_time_text(std::string_view text, std::string_view form) {
  // The text is quoted as a JSON string. The replace handler puts U+FFFD in place of invalid UTF-8
  // instead of throwing, so any page text still gets a message.
  return nlohmann::json(std::string(text))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         " is not a time of the form " + std::string(form);
}

}  // namespace timesheet
