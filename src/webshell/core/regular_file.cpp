/*
 * Opens a file that a caller names, read-only and without blocking, and checks the file that was
 * actually opened before anything is read: it must be a regular file within the caller's size
 * limit. It then reads the file in 64 KiB chunks up to end of file. open_regular_file either
 * returns an open descriptor with the size it had, or closes the descriptor and gives a reason.
 * read_opened_file takes over a descriptor from a successful open and closes it whatever happens.
 * read_regular_file chains the two.
 */
#include "webshell/core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace webshell {

// Whole MiB by integer division: the default limit of 16 * 1024 * 1024 bytes reads "16 MiB".
std::string too_large_reason(std::uint64_t size_limit) {
  return "it holds more than " + std::to_string(size_limit / (1024 * 1024)) +
         " MiB, the most that is read";
}

OpenedFile open_regular_file(std::string_view path, std::uint64_t size_limit) {
  OpenedFile opened;
  if (path.find('\0') != std::string_view::npos) {
    opened.reason = "the path holds a NUL character";
    return opened;
  }
  const std::string name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    opened.reason = std::strerror(errno);
    return opened;
  }
  struct stat info {};
  // fstat on the descriptor, not stat on the path, so the checks apply to the very file that was
  // opened even if the path changes meanwhile.
  if (::fstat(fd, &info) != 0) {
    opened.reason = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    opened.reason = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    opened.reason = "it is not a regular file";
  } else if (static_cast<std::uint64_t>(info.st_size) > size_limit) {
    opened.reason = too_large_reason(size_limit);
  } else {
    opened.fd = fd;
    opened.size = static_cast<std::uint64_t>(info.st_size);
    return opened;
  }
  ::close(fd);
  return opened;
}

std::optional<std::string> read_opened_file(OpenedFile& file, std::string& bytes,
                                            std::uint64_t size_limit) {
  bytes.clear();
  // Reserves the size seen at open; the file may still grow or shrink while it is read.
  bytes.reserve(static_cast<std::size_t>(file.size));
  char buffer[65536];
  std::optional<std::string> failed;
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    // Checked before appending, so `bytes` never holds more than the limit.
    if (bytes.size() + static_cast<std::size_t>(n) > size_limit) {
      failed = too_large_reason(size_limit);  // it grew while it was read
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(file.fd);
  // -1 marks the descriptor as closed, the same state a failed open leaves.
  file.fd = -1;
  return failed;
}

std::optional<std::string> read_regular_file(std::string_view path, std::string& bytes,
                                             std::uint64_t size_limit) {
  OpenedFile file = open_regular_file(path, size_limit);
  if (file.fd < 0) return file.reason;
  return read_opened_file(file, bytes, size_limit);
}

}  // namespace webshell
