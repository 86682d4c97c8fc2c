#include "timesheet/sheet_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "webshell/core/plain_text.h"
#include "webshell/core/regular_file.h"

namespace timesheet {
namespace {

// Bytes that end the plain run of an unquoted field, and of a quoted one.
constexpr std::array<bool, 256> byte_table(std::initializer_list<unsigned char> bytes) {
  std::array<bool, 256> table{};
  for (unsigned char b : bytes) table[b] = true;
  return table;
}
constexpr std::array<bool, 256> ends_plain_run = byte_table({'^', '\r', '\n'});
constexpr std::array<bool, 256> ends_quoted_run = byte_table({'"', '\r', '\n'});

std::string system_failure(const SheetReader& r, const char* what, int error) {
  return "cannot " + std::string(what) + " the sheet file " + r.path + ": " + std::strerror(error);
}

// Fills the buffer when it is used up. False on a read error; at the end of the file the
// buffer stays empty.
bool refill(SheetReader& r, std::string& error) {
  r.pos = 0;
  r.end = 0;
  // The first block is read until it holds three bytes (or the file ends), so that a
  // byte-order mark is always seen whole.
  const std::size_t wanted = r.started ? 1 : 3;
  while (r.end < wanted) {
    ssize_t n = ::read(r.fd, r.buffer + r.end, sizeof r.buffer - r.end);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = system_failure(r, "read", errno);
      return false;
    }
    if (n == 0) break;
    r.end += static_cast<std::size_t>(n);
    r.bytes_read += static_cast<std::uint64_t>(n);
    if (r.bytes_read > webshell::file_size_limit) {  // it grew while it was read
      error = "cannot read the sheet file " + r.path + ": " +
              webshell::too_large_reason(webshell::file_size_limit);
      return false;
    }
  }
  if (!r.started) {
    r.started = true;
    if (r.end >= 3 && std::memcmp(r.buffer, "\xEF\xBB\xBF", 3) == 0) r.pos = 3;
    if (r.pos == r.end && r.end != 0) return refill(r, error);
  }
  return true;
}

void count_line_end(SheetReader& r, char c) {
  if (c == '\n' && r.pending_cr) {
    r.pending_cr = false;  // the LF of a CR LF pair
    return;
  }
  ++r.line;
  r.pending_cr = c == '\r';
}

// Checks the record whose fields begin at `first`; what came before it was checked already.
SheetRead finish_record(SheetReader& r, SheetRecord& record, std::size_t first,
                        std::string& error) {
  const std::size_t count = field_count(record) - first;
  for (std::size_t i = first; i < field_count(record); ++i) {
    if (!webshell::is_utf8(field(record, i))) {
      error = "line " + std::to_string(record.line) + " of the sheet file " + r.path +
              " is not valid UTF-8";
      return SheetRead::failed;
    }
  }
  if (r.field_count == 0) {
    r.field_count = count;
  } else if (count != r.field_count) {
    error = "line " + std::to_string(record.line) + " of the sheet file " + r.path + " has " +
            std::to_string(count) + " fields where the first line has " +
            std::to_string(r.field_count);
    return SheetRead::failed;
  }
  return SheetRead::record;
}

}  // namespace

SheetReader::~SheetReader() {
  close_sheet(*this);
}

std::optional<std::string> open_sheet(SheetReader& r, const std::string& path) {
  close_sheet(r);
  r.path = path;
  r.pos = r.end = 0;
  r.started = r.pending_cr = false;
  r.line = 1;
  r.field_count = 0;
  r.size_at_open = 0;
  r.bytes_read = 0;
  webshell::OpenedFile file = webshell::open_regular_file(path);
  if (file.fd < 0) return "cannot open the sheet file " + r.path + ": " + file.reason;
  r.fd = file.fd;
  r.size_at_open = file.size;
  return std::nullopt;
}

void close_sheet(SheetReader& r) {
  if (r.fd >= 0) ::close(r.fd);
  r.fd = -1;
}

SheetRead next_sheet_record(SheetReader& r, SheetRecord& record, std::string& error) {
  // The text keeps its capacity from record to record.
  record.text.clear();
  record.field_ends.clear();
  return append_sheet_record(r, record, error);
}

SheetRead append_sheet_record(SheetReader& r, SheetRecord& record, std::string& error) {
  enum class State { field_start, plain, quoted, quote_seen };
  State state = State::field_start;
  bool in_record = false;
  std::string& text = record.text;
  const std::size_t first = record.field_ends.size();
  auto end_field = [&] { record.field_ends.push_back(static_cast<std::uint32_t>(text.size())); };

  for (;;) {
    if (r.pos == r.end) {
      if (!refill(r, error)) return SheetRead::failed;
      if (r.pos == r.end) {  // end of file; the last record needs no line end
        if (!in_record) return SheetRead::end_of_file;
        end_field();
        return finish_record(r, record, first, error);
      }
    }
    const char c = r.buffer[r.pos];
    switch (state) {
      case State::field_start:
        if (c == '\r' || c == '\n') {
          ++r.pos;
          count_line_end(r, c);
          if (!in_record) continue;  // a blank line starts no record
          end_field();               // the line ended in "^"
          return finish_record(r, record, first, error);
        }
        r.pending_cr = false;
        if (!in_record) {
          in_record = true;
          record.line = r.line;
        }
        if (c == '"') {
          ++r.pos;
          state = State::quoted;
        } else if (c == '^') {
          ++r.pos;
          end_field();
        } else {
          state = State::plain;
        }
        break;

      case State::plain: {
        const char* start = r.buffer + r.pos;
        const char* stop = r.buffer + r.end;
        const char* p = start;
        while (p < stop && !ends_plain_run[static_cast<unsigned char>(*p)]) ++p;
        text.append(start, p);
        r.pos = static_cast<std::size_t>(p - r.buffer);
        if (p == stop) break;
        ++r.pos;
        if (*p == '^') {
          end_field();
          state = State::field_start;
          break;
        }
        count_line_end(r, *p);
        end_field();
        return finish_record(r, record, first, error);
      }

      case State::quoted: {
        const char* start = r.buffer + r.pos;
        const char* stop = r.buffer + r.end;
        const char* p = start;
        while (p < stop && !ends_quoted_run[static_cast<unsigned char>(*p)]) ++p;
        text.append(start, p);
        if (p != start) r.pending_cr = false;
        r.pos = static_cast<std::size_t>(p - r.buffer);
        if (p == stop) break;
        ++r.pos;
        if (*p == '"') {
          r.pending_cr = false;
          state = State::quote_seen;
        } else {
          text.push_back(*p);  // a line end inside quotes belongs to the field
          count_line_end(r, *p);
        }
        break;
      }

      case State::quote_seen:
        if (c == '"') {  // a doubled quote stands for one
          ++r.pos;
          text.push_back('"');
          state = State::quoted;
        } else {
          state = State::plain;  // the closing quote; what follows is kept as it stands
        }
        break;
    }
  }
}

}  // namespace timesheet
