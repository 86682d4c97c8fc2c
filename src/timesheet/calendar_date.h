// Calendar dates as the pages write them ("%Y-%m-%d"): the two readings of a date text, the
// text form, weekday names and the week-end date (the Sunday that ends a Monday-to-Sunday week).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace timesheet {

enum class DateReading {
  // White space only before the year, the month and the day; nothing after the day.
  pattern,
  // As pattern, and white space also after the year, the month and the day.
  standard,
};

// The date the text names, or nothing for a text the reading refuses or a day that does not
// exist (month 13, 30 February, 29 February outside leap years).
std::optional<std::chrono::year_month_day> read_date(std::string_view text, DateReading reading);

// "%Y-%m-%d". Years 0 to 9999 have four digits; other years carry a sign and at least four
// digits ("-0001", "+10000"), so that every text made here reads back with read_date.
std::string format_date(std::chrono::year_month_day date);

// "Mon" to "Sun".
std::string_view weekday_name(std::chrono::weekday day);

// The Sunday on or after the date. The last day that std::chrono::year can hold,
// 32767-12-31, is a Sunday, so every date has its week-end date within the calendar.
std::chrono::year_month_day week_end_of(std::chrono::year_month_day date);

// The week-end date of a date text read with the standard reading; nothing when the text is
// refused.
std::optional<std::chrono::year_month_day> week_end_of(std::string_view text);

// The refusal text for a date text that a reading refused.
std::string unreadable_date_text(std::string_view text);

}  // namespace timesheet
