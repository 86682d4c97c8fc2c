#include "timesheet/local_clock.h"

#include <cstdio>

namespace timesheet {

std::tm local_time_at(std::time_t moment) {
  // localtime_r need not look at the zone again after its first call; tzset makes a changed
  // TZ or zone file count from the next reading on.
  tzset();
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) gmtime_r(&moment, &local);
  return local;
}

std::tm local_time_now() {
  return local_time_at(std::time(nullptr));
}

std::chrono::year_month_day date_of(const std::tm& local) {
  using namespace std::chrono;
  return year_month_day{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                        day{static_cast<unsigned>(local.tm_mday)}};
}

std::string format_timestamp(const std::tm& local) {
  int hour12 = local.tm_hour % 12;
  if (hour12 == 0) hour12 = 12;  // midnight is 12 AM, noon 12 PM
  const char* half = local.tm_hour < 12 ? "AM" : "PM";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d %s %02d/%02d/%04d", hour12, local.tm_min,
                local.tm_sec, half, local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  return buffer;
}

}  // namespace timesheet
