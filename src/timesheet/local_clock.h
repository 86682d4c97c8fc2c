// The clock as the pages see it: local wall-clock time in the system's time zone, daylight
// saving included, and the texts made from one reading of it.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace timesheet {

// The local time of a moment, with the zone rules as they stand now (TZ or /etc/localtime).
std::tm local_time_at(std::time_t moment);

// One reading of the clock as local time.
std::tm local_time_now();

std::chrono::year_month_day date_of(const std::tm& local);

// "%I:%M:%S %p %m/%d/%Y", always with English "AM"/"PM" whatever the process locale is.
std::string format_timestamp(const std::tm& local);

}  // namespace timesheet
