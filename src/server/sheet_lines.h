// Reads a sheet file as it is submitted: whole lines without their line ends, each UTF-8 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The lines one after another in one text, and where each ends, so that a sheet of many short
// lines is held in little more than its size. The ends fit 32 bits: the file is never read
// past webshell::file_size_limit.
struct SheetLines {
  std::optional<std::string> open_error;  // the file could not be opened
  std::string text;                       // the lines before the first that could not be read
  std::vector<std::uint32_t> ends;
  std::optional<std::string> read_error;  // why reading stopped early; it names the line

  std::size_t count() const { return ends.size(); }
  std::string_view line(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(start, ends[i] - start);
  }
};

// A line ends at a line feed, which is removed with one carriage return right before it; a
// last line without a line feed counts, an empty line inside the file is kept. Reading stops
// at a read error or at the first line that is not UTF-8. Only a regular file within the size
// limit is read, opened without blocking; a path holding a NUL is refused. The file is closed
// on return.
SheetLines read_sheet_lines(const std::string& path);

}  // namespace server
