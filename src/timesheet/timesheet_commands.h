// The date, time and sheet-file commands that the pages call; each answers at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/command_outcome.h"
#include "webshell/core/shell.h"

namespace timesheet {

shell::Outcome get_date();
shell::Outcome get_timestamp();
shell::Outcome get_weekday(std::string_view date);
shell::Outcome is_sunday(std::string_view date);
shell::Outcome get_week_end_date();
shell::Outcome is_within_period(std::string_view period, std::string_view date);

// The times arrive as text. Converting them to and from TimeOfDay is left to the definitions.
shell::Outcome calculate_time(std::string_view start_time, std::string_view end_time);
shell::Outcome convert_time(std::string_view time_provided, std::string_view format);
shell::Outcome is_time_overlapping(std::string_view start_a, std::string_view end_a,
                                   std::string_view start_b, std::string_view end_b);

shell::Outcome write_to_file(const std::vector<std::string>& rows, const std::string& file_path);
// Of all the commands here, only read_from_file takes the shell as well as its path.
shell::Outcome read_from_file(webshell::Shell& app, const std::string& file_path);

}  // namespace timesheet
