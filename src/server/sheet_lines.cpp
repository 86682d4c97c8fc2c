#include "server/sheet_lines.h"
#include "webshell/core/plain_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/reply_grammar.h"

namespace server {

SheetLines read_sheet_lines(const std::string& path) {
  SheetLines result;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.open_error = std::strerror(errno);
    return result;
  }
  char buffer[8192];
  std::string line;
  // False once a line fails the UTF-8 test; the lines after it are not read.
  auto finish_line = [&]() {
    if (!webshell::is_utf8(line)) {
      result.read_error =
          "line " + std::to_string(result.lines.size() + 1) + " is not valid UTF-8 text";
      return false;
    }
    result.lines.push_back(std::move(line));
    line.clear();
    return true;
  };
  bool reading = true;
  while (reading) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.read_error = std::strerror(errno);
      break;
    }
    if (got == 0) {
      if (!line.empty()) finish_line();
      break;
    }
    for (const char* at = buffer; at < buffer + got;) {
      const char* feed = static_cast<const char*>(std::memchr(at, '\n', buffer + got - at));
      if (feed == nullptr) {
        line.append(at, static_cast<std::size_t>(buffer + got - at));
        break;
      }
      line.append(at, static_cast<std::size_t>(feed - at));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      at = feed + 1;
      if (!finish_line()) {
        reading = false;
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

}  // namespace server
