/*
 * Reads and writes calendar dates in YYYY-MM-DD form with std::chrono's year_month_day, and finds
 * the Sunday that ends a date's week. read_date takes the year, month and day with the TextScan
 * helpers and lets the calendar reject impossible days. format_date writes years outside 0 to 9999
 * with a sign, a form that read_date accepts again.
 */
#include "timesheet/calendar_date.h"

#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "timesheet/text_scan.h"

namespace timesheet {
namespace {

using namespace std::chrono;

// year::max() is 32767, so any year read within this limit converts to year without overflow.
constexpr long largest_year = static_cast<int>(year::max());

std::optional<long> take_year(TextScan& s) {
  if (!at_end(s) && (s.text[s.pos] == '+' || s.text[s.pos] == '-')) {
    bool negative = s.text[s.pos] == '-';
    ++s.pos;
    // A signed year may have any number of digits, as long as the calendar can hold it.
    std::optional<long> digits = take_digits(s, 1, std::string_view::npos, largest_year);
    if (!digits) return std::nullopt;
    // For example, "-0044" gives -44.
    return negative ? -*digits : *digits;
  }
  return take_digits(s, 1, 4, largest_year);
}

}  // namespace

std::optional<year_month_day> read_date(std::string_view text, DateReading reading) {
  // The standard reading also allows blanks before each '-' and at the end; otherwise blanks are
  // allowed only at the start and after each '-'.
  const bool space_after = reading == DateReading::standard;
  TextScan s{text};
  skip_white_space(s);
  std::optional<long> y = take_year(s);
  if (!y) return std::nullopt;
  if (space_after) skip_white_space(s);
  if (!take_literal(s, '-')) return std::nullopt;
  skip_white_space(s);
  // Month and day are accepted up to 99 here, and date.ok() below rejects what the calendar lacks.
  // For example, "2023-02-30" reads 2023, 2 and 30 and then gives nothing.
  std::optional<long> m = take_digits(s, 1, 2, 99);
  if (!m) return std::nullopt;
  if (space_after) skip_white_space(s);
  if (!take_literal(s, '-')) return std::nullopt;
  skip_white_space(s);
  std::optional<long> d = take_digits(s, 1, 2, 99);
  if (!d) return std::nullopt;
  if (space_after) skip_white_space(s);
  if (!at_end(s)) return std::nullopt;

  year_month_day date{year{static_cast<int>(*y)}, month{static_cast<unsigned>(*m)},
                      day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string format_date(year_month_day date) {
  int y = static_cast<int>(date.year());
  char buffer[32];
  // The width of 5 counts the sign, so year -44 becomes "-0044-03-15" and year 12345 becomes
  // "+12345-01-01".
  const char* year_format = (y >= 0 && y <= 9999) ? "%04d-%02u-%02u" : "%+05d-%02u-%02u";
  std::snprintf(buffer, sizeof buffer, year_format, y, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return buffer;
}

std::string_view weekday_name(weekday day) {
  static constexpr std::array<std::string_view, 7> names{"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
  // c_encoding counts from Sunday as 0 to Saturday as 6, the order of the table.
  return names[day.c_encoding()];
}

year_month_day week_end_of(year_month_day date) {
  const sys_days start{date};
  // For example, Wednesday 2024-05-15 gives Sunday 2024-05-19, and a Sunday gives itself.
  return year_month_day{start + (Sunday - weekday{start})};  // the difference is 0 to 6 days
}

std::optional<year_month_day> week_end_of(std::string_view text) {
  std::optional<year_month_day> date = read_date(text, DateReading::standard);
  if (!date) return std::nullopt;
  return week_end_of(*date);
}

// Invalid UTF-8 in the text is replaced rather than making dump throw.
std::string unreadable_date_text(std::string_view text) {
  // The text is quoted as JSON so that an empty text or one with line ends stays visible.
  return nlohmann::json(std::string(text))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         " is not a date of the form YYYY-MM-DD";
}

}  // namespace timesheet
