// The date commands and the two date readings, and local time across zone changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "timesheet/calendar_date.h"
#include "timesheet/local_clock.h"
#include "timesheet/timesheet_commands.h"

namespace timesheet {
namespace {

using namespace std::chrono;

// Expected answer of a command: a JSON value, or an error (std::nullopt).
using Expected = std::optional<nlohmann::json>;

void expect_outcome(const shell::Outcome& outcome, const Expected& expected,
                    const std::string& label) {
  if (expected) {
    ASSERT_TRUE(outcome.ok) << label << ": " << outcome.value.dump();
    EXPECT_EQ(outcome.value, *expected) << label;
  } else {
    ASSERT_FALSE(outcome.ok) << label << " answered " << outcome.value.dump();
    ASSERT_TRUE(outcome.value.is_string()) << label;
    EXPECT_FALSE(outcome.value.get<std::string>().empty()) << label;
  }
}

struct DateCase {
  std::string text;
  Expected weekday;    // "get_weekday", pattern reading
  Expected is_sunday;  // "is_sunday", standard reading
};

TEST(DateCommands, WeekdayAndSundayFollowTheirReadings) {
  const Expected refused;
  const DateCase cases[] = {
      {"2024-06-09", "Sun", true},
      {"2024-06-10", "Mon", false},
      {"2024-02-29", "Thu", false},
      {"2023-02-29", refused, refused},
      {"2024-02-30", refused, refused},
      {"2024-13-01", refused, refused},
      {"2024-00-10", refused, refused},
      {"2024-06-00", refused, refused},
      {"2024-6-9", "Sun", true},
      // White space after a part is only for the standard reading.
      {"2024-06-09 ", refused, true},
      {"2024 -06-09", refused, true},
      {"2024-06 -09", refused, true},
      {"2024 - 06 - 09\t", refused, true},
      // White space before a part is for both.
      {" \t2024-06-09", "Sun", true},
      {"2024- 06- 9", "Sun", true},
      {"", refused, refused},
      {"N/A", refused, refused},
      {" ", refused, refused},
      {"2024-06-09x", refused, refused},
      {"2024-06-009", refused, refused},
      {"2024/06/09", refused, refused},
      // Up to four digits without a sign, any number with one.
      {"12024-06-09", refused, refused},
      {"+2024-06-09", "Sun", true},
      {"+0002024-06-09", "Sun", true},
      {"24-06-09", "Sun", true},      // the year 24
      {"-0001-01-01", "Fri", false},  // 0001-01-01 is a Monday
      {"+ 2024-06-09", refused, refused},
      {"+32768-01-01", refused, refused},
      {"32767-12-31", refused, refused},  // five digits need a sign
      {"+32767-12-31", "Sun", true},
  };
  for (const DateCase& c : cases) {
    expect_outcome(get_weekday(c.text), c.weekday, "get_weekday \"" + c.text + "\"");
    expect_outcome(is_sunday(c.text), c.is_sunday, "is_sunday \"" + c.text + "\"");
  }
}

struct PeriodCase {
  std::string period;
  std::string date;
  Expected within;
};

TEST(DateCommands, IsWithinPeriodComparesWithTheWeekEndDate) {
  const Expected refused;
  const PeriodCase cases[] = {
      {"2024-06-09", "2024-06-02", false},  // the Sunday before
      {"2024-06-09", "2024-06-03", true},   // Monday
      {"2024-06-09", "2024-06-05", true},
      {"2024-06-09", "2024-06-08", true},
      {"2024-06-09", "2024-06-09", true},  // a Sunday is its own week-end date
      {"2024-06-09", "2024-06-10", false},
      // A period that is not a Sunday holds no date at all.
      {"2024-06-08", "2024-06-08", false},
      {"2024-06-08", "2024-06-03", false},
      {"2024-06-08", "2024-06-09", false},
      // Across the end of a month, a year and a leap day.
      {"2025-01-05", "2024-12-30", true},
      {"2024-03-03", "2024-02-29", true},
      {"2024-6-9 ", " 2024-06-04 ", true},
      // The last week that the calendar holds ends on its last day.
      {"+32767-12-31", "+32767-12-25", true},
      {"N/A", "2024-06-03", refused},
      {"", "2024-06-03", refused},
      {"2024-06-09", "", refused},
      {"2024-06-09", "2024-02-30", refused},
  };
  for (const PeriodCase& c : cases) {
    expect_outcome(is_within_period(c.period, c.date), c.within,
                   "is_within_period \"" + c.period + "\" \"" + c.date + "\"");
  }
}

TEST(DateText, FormatReadsBackWithBothReadings) {
  const std::pair<year_month_day, std::string> cases[] = {
      {2024y / June / 9, "2024-06-09"},        {year{5} / January / 2, "0005-01-02"},
      {year{0} / March / 1, "0000-03-01"},     {year{-1} / December / 31, "-0001-12-31"},
      {year{10000} / May / 1, "+10000-05-01"}, {year{-32767} / January / 1, "-32767-01-01"},
  };
  for (const auto& [date, text] : cases) {
    EXPECT_EQ(format_date(date), text);
    EXPECT_EQ(read_date(text, DateReading::pattern), date) << text;
    EXPECT_EQ(read_date(text, DateReading::standard), date) << text;
  }
}

TEST(DateCommands, WeekEndDateOfTodayHoldsToday) {
  // Read today before and after, so that a run across midnight does not mislead the test.
  for (int attempt = 0; attempt < 3; ++attempt) {
    shell::Outcome before = get_date();
    shell::Outcome end = get_week_end_date();
    shell::Outcome after = get_date();
    ASSERT_TRUE(before.ok && end.ok && after.ok);
    if (before.value != after.value) continue;
    const std::string today = before.value.get<std::string>();
    const std::string sunday = end.value.get<std::string>();
    EXPECT_EQ(is_sunday(sunday).value, true) << sunday;
    EXPECT_EQ(is_within_period(sunday, today).value, true) << sunday << " " << today;
    return;
  }
  FAIL() << "the date kept changing";
}

std::tm local(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(Timestamp, TwelveHourClockWithMonthDayYear) {
  const std::pair<std::tm, std::string> cases[] = {
      {local(2026, 12, 14, 15, 7, 9), "03:07:09 PM 12/14/2026"},
      {local(2026, 12, 14, 0, 5, 0), "12:05:00 AM 12/14/2026"},
      {local(2026, 12, 14, 12, 0, 0), "12:00:00 PM 12/14/2026"},
      {local(2026, 12, 14, 11, 59, 59), "11:59:59 AM 12/14/2026"},
      {local(2027, 1, 2, 23, 0, 1), "11:00:01 PM 01/02/2027"},
      {local(999, 7, 4, 1, 2, 3), "01:02:03 AM 07/04/0999"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(format_timestamp(time), text);
}

// Sets TZ for one test and restores it afterwards.
struct ZoneForTest {
  std::optional<std::string> saved;
  explicit ZoneForTest(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", zone, 1);
  }
  ~ZoneForTest() {
    if (saved) {
      setenv("TZ", saved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
};

std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t = local(year, month, day, hour, minute, second);
  return timegm(&t);
}

std::string date_and_timestamp(std::time_t moment) {
  std::tm t = local_time_at(moment);
  return format_date(date_of(t)) + " " + format_timestamp(t);
}

// Without the zone file the C library quietly falls back to UTC, which would read as a
// wrong local time rather than a missing package.
void expect_zone_installed() {
  ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin"))
      << "the Debian package tzdata is needed";
}

TEST(LocalTime, FollowsDaylightSavingChanges) {
  ASSERT_NO_FATAL_FAILURE(expect_zone_installed());
  ZoneForTest zone("Europe/Berlin");
  // Spring: 02:00 CET becomes 03:00 CEST on 29 March 2026 (01:00 UTC).
  EXPECT_EQ(date_and_timestamp(utc(2026, 3, 29, 0, 59, 59)), "2026-03-29 01:59:59 AM 03/29/2026");
  EXPECT_EQ(date_and_timestamp(utc(2026, 3, 29, 1, 0, 0)), "2026-03-29 03:00:00 AM 03/29/2026");
  // Autumn: 03:00 CEST becomes 02:00 CET on 25 October 2026 (01:00 UTC).
  EXPECT_EQ(date_and_timestamp(utc(2026, 10, 25, 0, 59, 59)), "2026-10-25 02:59:59 AM 10/25/2026");
  EXPECT_EQ(date_and_timestamp(utc(2026, 10, 25, 1, 0, 0)), "2026-10-25 02:00:00 AM 10/25/2026");
  // In summer the local day begins two hours before the UTC day.
  EXPECT_EQ(date_and_timestamp(utc(2026, 6, 30, 22, 0, 0)), "2026-07-01 12:00:00 AM 07/01/2026");
}

TEST(LocalTime, TakesUpAChangedZone) {
  ASSERT_NO_FATAL_FAILURE(expect_zone_installed());
  const std::time_t moment = utc(2026, 12, 14, 23, 30, 0);
  ZoneForTest zone("UTC");
  EXPECT_EQ(date_and_timestamp(moment), "2026-12-14 11:30:00 PM 12/14/2026");
  setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(date_and_timestamp(moment), "2026-12-15 12:30:00 AM 12/15/2026");
}

}  // namespace
}  // namespace timesheet
