// Reads a sheet file record by record in the sheet dialect: fields split at "^"; a record
// ends at CR, LF or CR LF; blank lines are skipped; a double quote at the start of a field
// quotes it (two in a row stand for one, text after the closing quote is kept, an unclosed
// quote runs to the end of the file); every record has the first record's field count; each
// record is checked to be UTF-8; a UTF-8 byte-order mark at the very start is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace timesheet {

// One record: its fields' bytes one after another, and where each field ends. Kept in one
// text rather than a string per field, so that reading a record allocates nothing once the
// text has grown to the longest record, and so that a whole sheet's rows are held in little
// more than the file's size. The ends fit 32 bits: a sheet is never read past
// webshell::file_size_limit.
struct SheetRecord {
  std::string text;
  std::vector<std::uint32_t> field_ends;
  std::uint64_t line = 0;  // the line of the file on which the record starts, from 1
};

inline std::size_t field_count(const SheetRecord& record) {
  return record.field_ends.size();
}

inline std::string_view field(const SheetRecord& record, std::size_t i) {
  const std::size_t start = i == 0 ? 0 : record.field_ends[i - 1];
  return std::string_view(record.text).substr(start, record.field_ends[i] - start);
}

// One open sheet file and the reading position in it. The file is read in blocks, so a
// record is available as soon as its own bytes have been read.
struct SheetReader {
  SheetReader() = default;
  SheetReader(const SheetReader&) = delete;
  SheetReader& operator=(const SheetReader&) = delete;
  ~SheetReader();

  int fd = -1;
  std::string path;
  char buffer[8192];
  std::size_t pos = 0;
  std::size_t end = 0;
  bool started = false;     // the first block has been read and a byte-order mark skipped
  bool pending_cr = false;  // the last line end was a CR, so an LF next ends no further line
  std::uint64_t line = 1;
  std::size_t field_count = 0;     // of the first record; 0 until it has been read
  std::uint64_t size_at_open = 0;  // the file's size when it was opened, a hint for callers
  std::uint64_t bytes_read = 0;    // reading stops with an error past the size limit
};

// Opens the file for reading: only a regular file within webshell::file_size_limit, opened
// without blocking, and never a path that holds a NUL. Gives the failure text, or nothing.
std::optional<std::string> open_sheet(SheetReader& reader, const std::string& path);

void close_sheet(SheetReader& reader);

enum class SheetRead { record, end_of_file, failed };

// Reads the next record into `record`; on failure `error` says what failed, and where.
SheetRead next_sheet_record(SheetReader& reader, SheetRecord& record, std::string& error);

// As next_sheet_record, but adds the record's fields after those that `records` holds, so
// that many records can be kept in one text; `records.line` is then the last record's line.
SheetRead append_sheet_record(SheetReader& reader, SheetRecord& records, std::string& error);

}  // namespace timesheet
