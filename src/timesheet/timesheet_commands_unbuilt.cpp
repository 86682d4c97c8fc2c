// Stand-ins until the timesheet rules are built.
#include "timesheet/timesheet_commands.h"

namespace timesheet {
namespace {
// Builds the failure that each command of this file answers with. The command's name is put into
// the text, so unbuilt("get_date") gives "command get_date is not available in this build".
shell::Outcome unbuilt(const char* name) {
  return shell::failure(std::string("command ") + name + " is not available in this build");
}
}  // namespace

shell::Outcome get_date() { return unbuilt("get_date"); }
shell::Outcome get_timestamp() { return unbuilt("get_timestamp"); }
// The parameters are left unnamed because they are never read, and the same holds for each command
// below. Any date text, even an empty one, gets the same failure.
shell::Outcome get_weekday(std::string_view) { return unbuilt("get_weekday"); }
shell::Outcome is_sunday(std::string_view) { return unbuilt("is_sunday"); }
shell::Outcome get_week_end_date() { return unbuilt("get_week_end_date"); }
shell::Outcome is_within_period(std::string_view, std::string_view) {
  return unbuilt("is_within_period");
}
shell::Outcome calculate_time(std::string_view, std::string_view) {
  return unbuilt("calculate_time");
}
shell::Outcome convert_time(std::string_view, std::string_view) { return unbuilt("convert_time"); }
shell::Outcome is_time_overlapping(std::string_view, std::string_view, std::string_view,
                                   std::string_view) {
  return unbuilt("is_time_overlapping");
}
shell::Outcome write_to_file(const std::vector<std::string>&, const std::string&) {
  return unbuilt("write_to_file");
}
// Answers the failure without using app or reading the file at file_path.
shell::Outcome read_from_file(webshell::Shell&, const std::string&) {
  return unbuilt("read_from_file");
}

}  // namespace timesheet
