// Stores a sheet file: the given lines, each followed by one line feed, replacing the file's
// whole content at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace timesheet {

// Writes the lines to a new file beside `path` and renames it over `path` only when every
// byte has reached the disk, so a failure part-way (disk full, size limit, device gone)
// leaves the previous sheet as it was. A symbolic link at `path` is followed, so that the
// file it names is the one replaced. Gives the failure text, or nothing on success.
std::optional<std::string> write_sheet_file(const std::vector<std::string>& lines,
                                            const std::string& path);

}  // namespace timesheet
