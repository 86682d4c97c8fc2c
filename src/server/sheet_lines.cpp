#include "server/sheet_lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "webshell/core/plain_text.h"
#include "webshell/core/regular_file.h"

namespace server {

SheetLines read_sheet_lines(const std::string& path) {
  SheetLines result;
  webshell::OpenedFile file = webshell::open_regular_file(path);
  if (file.fd < 0) {
    result.open_error = file.reason;
    return result;
  }
  result.text.reserve(static_cast<std::size_t>(file.size));
  char buffer[8192];
  std::size_t line_start = 0;  // where the line being read begins in the text
  std::uint64_t bytes_read = 0;
  // False once a line fails the UTF-8 test; the lines after it are not read.
  auto finish_line = [&]() {
    std::string_view line = std::string_view(result.text).substr(line_start);
    if (!webshell::is_utf8(line)) {
      result.read_error = "line " + std::to_string(result.count() + 1) + " is not valid UTF-8 text";
      result.text.resize(line_start);
      return false;
    }
    result.ends.push_back(static_cast<std::uint32_t>(result.text.size()));
    line_start = result.text.size();
    return true;
  };
  bool reading = true;
  while (reading) {
    ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.read_error = std::strerror(errno);
      break;
    }
    if (got == 0) {
      if (result.text.size() > line_start) finish_line();
      break;
    }
    bytes_read += static_cast<std::uint64_t>(got);
    if (bytes_read > webshell::file_size_limit) {  // it grew while it was read
      result.read_error = webshell::too_large_reason(webshell::file_size_limit);
      result.text.resize(line_start);
      break;
    }
    for (const char* at = buffer; at < buffer + got;) {
      const char* feed = static_cast<const char*>(std::memchr(at, '\n', buffer + got - at));
      if (feed == nullptr) {
        result.text.append(at, static_cast<std::size_t>(buffer + got - at));
        break;
      }
      result.text.append(at, static_cast<std::size_t>(feed - at));
      if (result.text.size() > line_start && result.text.back() == '\r') result.text.pop_back();
      at = feed + 1;
      if (!finish_line()) {
        reading = false;
        break;
      }
    }
  }
  ::close(file.fd);
  return result;
}

}  // namespace server
