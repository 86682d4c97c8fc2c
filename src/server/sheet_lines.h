// Reads a sheet file as it is submitted: whole lines without their line ends, each UTF-8 text.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace server {

struct SheetLines {
  std::optional<std::string> open_error;  // the file could not be opened
  std::vector<std::string> lines;         // the lines before the first that could not be read
  std::optional<std::string> read_error;  // why reading stopped early
};

// A line ends at a line feed, which is removed with one carriage return right before it; a
// last line without a line feed counts, an empty line inside the file is kept. Reading stops
// at a read error or at the first line that is not UTF-8. The file is closed on return.
SheetLines read_sheet_lines(const std::string& path);

}  // namespace server
