// The time commands of the pages: punch durations, 12/24-hour conversion and overlap.
#include "timesheet/time_of_day.h"
#include "timesheet/timesheet_commands.h"

namespace timesheet {
namespace {

// These forms are named in the refusal texts, each one describing what its reader accepts.
constexpr std::string_view form_24 = "HH:MM (24-hour)";
constexpr std::string_view form_12 = "H:MM AM/PM";
constexpr std::string_view form_standard = "HH:MM or HH:MM:SS";

}  // namespace

// Both texts must be 24-hour HH:MM with nothing after the minutes. The answer is duration_text's
// hours and minutes, e.g. 08:30 to 12:00 gives "3:30".
shell::Outcome calculate_time(std::string_view start_time, std::string_view end_time) {
  std::optional<TimeOfDay> start = read_time_24(start_time);
  if (!start) return shell::failure("start time: " + unreadable_time_text(start_time, form_24));
  std::optional<TimeOfDay> end = read_time_24(end_time);
  if (!end) return shell::failure("end time: " + unreadable_time_text(end_time, form_24));
  return shell::success(duration_text(*start, *end));
}

shell::Outcome convert_time(std::string_view time_provided, std::string_view format) {
  // "12" asks for the 12-hour form, so the input is read as 24-hour: "13:05" gives " 1:05 PM",
  // with the hour padded by a space.
  if (format == "12") {
    std::optional<TimeOfDay> time = read_time_24(time_provided);
    if (!time) return shell::failure(unreadable_time_text(time_provided, form_24));
    return shell::success(format_time_12(*time));
  }
  // "24" reads a 12-hour text, so "1:05 pm" gives "13:05".
  if (format == "24") {
    std::optional<TimeOfDay> time = read_time_12(time_provided);
    if (!time) return shell::failure(unreadable_time_text(time_provided, form_12));
    return shell::success(format_time_24(*time));
  }
  // Any other format leaves the text as the page gave it, unread.
  return shell::success(std::string(time_provided));
}

shell::Outcome is_time_overlapping(std::string_view start_a, std::string_view end_a,
                                   std::string_view start_b, std::string_view end_b) {
  // The names match the texts position by position, so a refusal names the argument as the page
  // sent it, and the first refused text ends the check.
  const std::string_view names[] = {"startTimeA", "endTimeA", "startTimeB", "endTimeB"};
  const std::string_view texts[] = {start_a, end_a, start_b, end_b};
  TimeOfDay times[4];
  for (int i = 0; i < 4; ++i) {
    std::optional<TimeOfDay> time = read_time_standard(texts[i]);
    if (!time) {
      return shell::failure(std::string(names[i]) + ": " +
                            unreadable_time_text(texts[i], form_standard));
    }
    times[i] = *time;
  }
  // Ranges that only touch, one ending at the moment the other starts, do not overlap.
  return shell::success(time_ranges_overlap(times[0], times[1], times[2], times[3]));
}

}  // namespace timesheet
