// Stores a sheet file: the given lines, each followed by one line feed, replacing the file's
// whole content at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace timesheet {

// Refuses lines that hold a line feed or a carriage return, before anything is written: the
// file would read back as other lines than the ones given. Otherwise writes the lines to a
// new file beside `path` and renames it over `path` only when every byte has reached the disk
// (webshell::replace_file), so a failure part-way (disk full, size limit, device gone) leaves
// the previous sheet as it was. Gives the failure text, or nothing on success.
std::optional<std::string> write_sheet_file(const std::vector<std::string>& lines,
                                            const std::string& path);

}  // namespace timesheet
