#include "server/sheet_lines.h"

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
  const std::optional<std::string> read_failed = webshell::read_opened_file(file, result.text);
  std::optional<std::string> failed;
  // Each line moves down over the line ends before it, so the lines take the file's place.
  std::string& text = result.text;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t feed = text.find('\n', at);
    // A last line without a line feed is whole only when the file was read to its end.
    if (feed == std::string::npos && read_failed) break;
    const std::size_t end = feed == std::string::npos ? text.size() : feed;
    std::size_t length = end - at;
    if (feed != std::string::npos && length > 0 && text[end - 1] == '\r') --length;
    if (!webshell::is_utf8(std::string_view(text).substr(at, length))) {
      // Before any read error: that came later in the file.
      failed = "line " + std::to_string(result.count() + 1) + " is not valid UTF-8 text";
      break;
    }
    std::memmove(text.data() + kept, text.data() + at, length);
    kept += length;
    result.ends.push_back(static_cast<std::uint32_t>(kept));
    at = end + 1;
  }
  text.resize(kept);
  if (!failed && read_failed)
    failed = "line " + std::to_string(result.count() + 1) + " cannot be read: " + *read_failed;
  result.read_error = std::move(failed);
  return result;
}

}  // namespace server
