#include "timesheet/sheet_writer.h"

#include "webshell/core/file_replacement.h"

namespace timesheet {
namespace {

// Gathers lines into large writes; a line longer than the buffer goes straight through.
struct BufferedFile {
  int fd = -1;
  std::string buffer;
  int error = 0;

  static constexpr std::size_t capacity = 64 * 1024;

  bool flush() {
    error = webshell::write_all(fd, buffer);
    buffer.clear();
    return error == 0;
  }

  bool add(std::string_view bytes) {
    if (buffer.size() + bytes.size() > capacity && !flush()) return false;
    if (bytes.size() > capacity) return (error = webshell::write_all(fd, bytes)) == 0;
    buffer.append(bytes);
    return true;
  }
};

// Writes every line with its line feed. Gives 0, or the error of the write that failed.
int write_lines(int fd, const std::vector<std::string>& lines) {
  BufferedFile out;
  out.fd = fd;
  out.buffer.reserve(BufferedFile::capacity);
  for (const std::string& line : lines)
    if (!out.add(line) || !out.add("\n")) return out.error;
  out.flush();
  return out.error;
}

}  // namespace

std::optional<std::string> write_sheet_file(const std::vector<std::string>& lines,
                                            const std::string& path) {
  if (path.empty()) return "cannot write a sheet file without a path";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find_first_of("\r\n") != std::string::npos)
      return "cannot write the sheet file " + path + ": line " + std::to_string(i + 1) +
             " holds a line break, which would end the line in the file; nothing was written";
  }
  // To the disk before the answer: the sheet is the user's work, which nothing writes again.
  std::optional<webshell::ReplaceFailure> failed = webshell::replace_file(
      path, [&](int fd) { return write_lines(fd, lines); }, webshell::Flush::to_disk);
  if (!failed) return std::nullopt;
  // A path holding a NUL names no file that could be shown, so the text leaves it out.
  const std::string shown = path.find('\0') == std::string::npos ? " " + path : "";
  const char* what = failed->step == webshell::ReplaceFailure::Step::create ? "create" : "write";
  return "cannot " + std::string(what) + " the sheet file" + shown + ": " + failed->reason;
}

}  // namespace timesheet
