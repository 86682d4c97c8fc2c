// The date commands of the pages: today, the timestamp, weekdays and week membership.
#include "timesheet/calendar_date.h"
#include "timesheet/local_clock.h"
#include "timesheet/timesheet_commands.h"

namespace timesheet {

// Today's date comes from one reading of the local clock, in the same text form that the pages'
// dates use.
shell::Outcome get_date() {
  return shell::success(format_date(date_of(local_time_now())));
}

shell::Outcome get_timestamp() {
  return shell::success(format_timestamp(local_time_now()));
}

// This uses the pattern reading, so white space after the year, month or day is refused here,
// while is_sunday and is_within_period accept it through the standard reading.
shell::Outcome get_weekday(std::string_view date) {
  std::optional<std::chrono::year_month_day> read = read_date(date, DateReading::pattern);
  if (!read) return shell::failure(unreadable_date_text(date));
  return shell::success(
      std::string(weekday_name(std::chrono::weekday{std::chrono::sys_days{*read}})));
}

shell::Outcome is_sunday(std::string_view date) {
  std::optional<std::chrono::year_month_day> read = read_date(date, DateReading::standard);
  if (!read) return shell::failure(unreadable_date_text(date));
  return shell::success(std::chrono::weekday{std::chrono::sys_days{*read}} == std::chrono::Sunday);
}

shell::Outcome get_week_end_date() {
  // Through the text form, as for a page's date, so that both take the same path.
  std::string today = format_date(date_of(local_time_now()));
  std::optional<std::chrono::year_month_day> end = week_end_of(today);
  if (!end) return shell::failure(unreadable_date_text(today));
  return shell::success(format_date(*end));
}

// The answer is true only when the period is the very Sunday that ends the date's Monday-to-Sunday
// week. For a Wednesday date, the period must be the Sunday four days later. That Sunday's own
// date also matches, but the Monday after it does not.
shell::Outcome is_within_period(std::string_view period, std::string_view date) {
  std::optional<std::chrono::year_month_day> period_date = read_date(period, DateReading::standard);
  // The prefix tells which of the two arguments was refused.
  if (!period_date) return shell::failure("period: " + unreadable_date_text(period));
  std::optional<std::chrono::year_month_day> end = week_end_of(date);
  if (!end) return shell::failure("date: " + unreadable_date_text(date));
  return shell::success(*period_date == *end);
}

}  // namespace timesheet
