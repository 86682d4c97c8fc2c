// The time commands: durations, 12/24-hour conversion and the overlap of two punches.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "timesheet/timesheet_commands.h"

namespace timesheet {
namespace {

// An empty optional marks a case whose input the command must refuse.
const std::optional<std::string> refused;

// With an expected text the outcome must succeed and equal it; without one it must fail with a
// non-empty string as its reason. ASSERT only leaves this helper, so the caller's loop still goes
// on to the next case.
void expect_text(const shell::Outcome& outcome, const std::optional<std::string>& expected,
                 const std::string& label) {
  if (expected) {
    ASSERT_TRUE(outcome.ok) << label << ": " << outcome.value.dump();
    EXPECT_EQ(outcome.value, *expected) << label;
  } else {
    ASSERT_FALSE(outcome.ok) << label << " answered " << outcome.value.dump();
    EXPECT_TRUE(outcome.value.is_string() && !outcome.value.get<std::string>().empty()) << label;
  }
}

// Gives the 96 times 00:00 to 23:45 in steps of 15 minutes, ascending and zero-padded; text[8]
// fits the five characters and the terminator.
std::vector<std::string> quarter_hours() {
  std::vector<std::string> times;
  for (int h = 0; h < 24; ++h)
    for (int m = 0; m < 60; m += 15) {
      char text[8];
      std::snprintf(text, sizeof text, "%02d:%02d", h, m);
      times.push_back(text);
    }
  return times;
}

struct DurationCase {
  std::string start, end;
  std::optional<std::string> duration;
};

TEST(CalculateTime, DurationText) {
  // Hours and minutes are signed separately, so 10:00 to 08:45, -75 minutes, shows as "-1:-15";
  // minutes under ten are not padded ("1:5") while a whole hour shows "00". Blanks inside a time
  // are read (" 10: 7"), but a trailing blank, seconds, AM, hour 24, minute 60, a sign or a
  // three-digit hour are refused.
  const DurationCase cases[] = {
      {"09:00", "10:00", "1:00"},   {"09:00", "17:15", "8:15"},     {"09:00", "09:45", "0:45"},
      {"09:00", "10:05", "1:5"},    {"10:00", "10:05", "0:5"},      {"09:00", "09:00", "0:00"},
      {"10:00", "09:30", "0:-30"},  {"10:00", "08:45", "-1:-15"},   {"10:00", "09:00", "-1:00"},
      {"00:00", "23:45", "23:45"},  {"00:00", "23:59", "23:59"},    {"9:5", " 10: 7", "1:2"},
      {"", "10:00", refused},       {"09:00", "N/A", refused},      {"24:00", "10:00", refused},
      {"09:00", "9:60", refused},   {"9:00 AM", "10:00", refused},  {"09:00 ", "10:00", refused},
      {"09 :00", "10:00", refused}, {"09:00:00", "10:00", refused}, {"-1:00", "10:00", refused},
      {"009:00", "10:00", refused},
  };
  // The label names the failing pair, since the loop reports every case under one test.
  for (const DurationCase& c : cases) {
    expect_text(calculate_time(c.start, c.end), c.duration,
                "calculate_time \"" + c.start + "\" \"" + c.end + "\"");
  }
}

// Checks all 4,656 pairs with the end not before the start: for 09:00 (index 36) to 17:15 (index
// 69) the text must be "8:15", and 8*60+15 = 495 = 33*15.
TEST(CalculateTime, QuarterHourGridGivesQuarterMinuteTexts) {
  const std::set<std::string> minute_texts{"00", "15", "30", "45"};
  const std::vector<std::string> times = quarter_hours();
  for (std::size_t i = 0; i < times.size(); ++i) {
    // Starting j at i includes the zero duration and avoids negative texts, whose signed parts the
    // sum below would not read back.
    for (std::size_t j = i; j < times.size(); ++j) {
      shell::Outcome outcome = calculate_time(times[i], times[j]);
      ASSERT_TRUE(outcome.ok);
      const std::string text = outcome.value.get<std::string>();
      const std::size_t colon = text.find(':');
      ASSERT_NE(colon, std::string::npos) << text;
      // Requiring exactly one match means the minute part is always two digits on this grid, never
      // "0".
      EXPECT_EQ(minute_texts.count(text.substr(colon + 1)), 1u) << text;
      const int minutes = std::stoi(text.substr(0, colon)) * 60 + std::stoi(text.substr(colon + 1));
      EXPECT_EQ(minutes, static_cast<int>(j - i) * 15) << times[i] << " to " << times[j];
    }
  }
}

struct ConvertCase {
  std::string time, format;
  std::optional<std::string> converted;
};

// The 12-hour form pads the hour with a blank (" 9:00 AM") and shows the hours 0 and 12 as 12 AM
// and 12 PM. Reading it takes any case and any blanks or tabs before the marker but no trailing
// blank; a format other than exactly "12" or "24" succeeds and answers the input unchanged.
TEST(ConvertTime, BetweenTheTwoForms) {
  const ConvertCase cases[] = {
      {"09:00", "12", " 9:00 AM"},
      {"00:15", "12", "12:15 AM"},
      {"00:00", "12", "12:00 AM"},
      {"12:00", "12", "12:00 PM"},
      {"13:45", "12", " 1:45 PM"},
      {"23:45", "12", "11:45 PM"},
      {"9:5", "12", " 9:05 AM"},
      {"9:00 AM", "24", "09:00"},
      {" 9:00 AM", "24", "09:00"},
      {"9:00am", "24", "09:00"},
      {"9:00AM", "24", "09:00"},
      {"9:00 \t Am", "24", "09:00"},
      {"12:15 AM", "24", "00:15"},
      {"12:00 PM", "24", "12:00"},
      {"1:45 PM", "24", "13:45"},
      {"11:45 pm", "24", "23:45"},
      // A 12-hour text for the 24-hour reading and the reverse.
      {"9:00 AM", "12", refused},
      {"09:00", "24", refused},
      {"0:30 AM", "24", refused},
      {"13:00 PM", "24", refused},
      {"9:00 AMX", "24", refused},
      {"9:00 A M", "24", refused},
      {"9:00 AM ", "24", refused},
      {"24:00", "12", refused},
      {"", "12", refused},
      // Any other format answers the text unread.
      {"not a time", "", "not a time"},
      {"09:00", "12 ", "09:00"},
      {"09:00", "1", "09:00"},
      {"9:00 AM", "24h", "9:00 AM"},
  };
  for (const ConvertCase& c : cases) {
    expect_text(convert_time(c.time, c.format), c.converted,
                "convert_time \"" + c.time + "\" \"" + c.format + "\"");
  }
}

// Each grid time must come back as the same zero-padded text, e.g. 00:15 to "12:15 AM" to 00:15,
// which covers both hour-12 edges.
TEST(ConvertTime, QuarterHoursRoundTrip) {
  for (const std::string& time : quarter_hours()) {
    shell::Outcome twelve = convert_time(time, "12");
    ASSERT_TRUE(twelve.ok) << time;
    shell::Outcome back = convert_time(twelve.value.get<std::string>(), "24");
    ASSERT_TRUE(back.ok) << twelve.value;
    EXPECT_EQ(back.value, time);
  }
}

struct OverlapCase {
  std::string start_a, end_a, start_b, end_b;
  std::optional<bool> overlap;
};

// Overlap is strict, so a range ending when the other starts does not overlap; seconds and
// fractions are compared, so ending at 10:00:00.5 overlaps a range starting at 10:00. A trailing
// colon or dot, a fraction without seconds or an AM marker is refused.
TEST(IsTimeOverlapping, StrictComparisons) {
  const OverlapCase cases[] = {
      {"09:00", "10:00", "10:00", "11:00", false},  // A ends when B starts
      {"09:00", "10:15", "10:00", "11:00", true},
      {"10:00", "11:00", "09:00", "10:00", false},  // B ends when A starts
      {"10:00", "11:00", "09:00", "10:15", true},
      {"09:00", "10:00", "09:00", "09:15", true},  // equal starts
      {"09:00", "12:00", "10:00", "11:00", true},  // B inside A
      {"10:00", "11:00", "09:00", "12:00", true},  // A inside B
      {"08:00", "09:00", "10:00", "11:00", false},
      // Seconds and fractions count.
      {"09:00", "10:00:00.5", "10:00", "11:00", true},
      {"10:00:01", "11:00", "09:00", "10:00:00.999", false},
      {" 9 : 5 ", "10:00 : 30", "10:00:29.25 ", "11:00", true},
      {"", "10:00", "10:00", "11:00", std::nullopt},
      {"09:00", "N/A", "10:00", "11:00", std::nullopt},
      {"09:00", "10:00", "24:00", "11:00", std::nullopt},
      {"09:00", "10:00", "10:00", "11:60", std::nullopt},
      {"09:00", "10:00", "10:00:", "11:00", std::nullopt},
      {"09:00", "10:00", "10:00:00.", "11:00", std::nullopt},
      {"09:00", "10:00", "10:00.5", "11:00", std::nullopt},
      {"09:00", "10:00", "10:00 AM", "11:00", std::nullopt},
  };
  for (const OverlapCase& c : cases) {
    shell::Outcome outcome = is_time_overlapping(c.start_a, c.end_a, c.start_b, c.end_b);
    const std::string label =
        "A " + c.start_a + " to " + c.end_a + ", B " + c.start_b + " to " + c.end_b;
    if (c.overlap) {
      ASSERT_TRUE(outcome.ok) << label << ": " << outcome.value.dump();
      EXPECT_EQ(outcome.value, *c.overlap) << label;
    } else {
      // Unlike expect_text, a refusal here is checked only for failing, not for its reason.
      EXPECT_FALSE(outcome.ok) << label;
    }
  }
}

}  // namespace
}  // namespace timesheet
