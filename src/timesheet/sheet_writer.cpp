#include "timesheet/sheet_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace timesheet {
namespace {

std::string failure_text(const std::string& path, const char* what, int error) {
  return "cannot " + std::string(what) + " the sheet file " + path + ": " + std::strerror(error);
}

// The mode a plain new file gets: 0666 less the process's umask. The umask is read from
// /proc, because setting it to read it back would race with files made on other threads.
mode_t new_file_mode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(0666 & ~std::strtol(line.c_str() + 6, nullptr, 8));
    }
  }
  return 0644;
}

std::string resolve_target(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;  // a dangling link is replaced
  return resolved;
}

bool write_all(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Gathers lines into large writes; a line longer than the buffer goes straight through.
struct BufferedFile {
  int fd = -1;
  std::string buffer;
  int error = 0;

  static constexpr std::size_t capacity = 64 * 1024;

  bool flush() {
    bool ok = write_all(fd, buffer.data(), buffer.size(), error);
    buffer.clear();
    return ok;
  }

  bool add(const char* data, std::size_t size) {
    if (buffer.size() + size > capacity && !flush()) return false;
    if (size > capacity) return write_all(fd, data, size, error);
    buffer.append(data, size);
    return true;
  }
};

}  // namespace

std::optional<std::string> write_sheet_file(const std::vector<std::string>& lines,
                                            const std::string& path) {
  if (path.empty()) return "cannot write a sheet file without a path";
  const std::string target = resolve_target(path);
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return failure_text(path, "create", EISDIR);

  // Hidden and beside the target, so that the rename stays within one file system. The name
  // is cut so that a target name near the length limit still leaves room for the suffix.
  std::string temporary =
      (folder == "/" ? folder : folder + "/") + "." + name.substr(0, 200) + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failure_text(path, "create", errno);

  struct stat old {};
  const bool replaces = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // The new file keeps the old one's owner and permissions, or gets those of a plain new
  // file. The owner can only be kept by a process allowed to give files away; for any other
  // the file is its own already.
  if (replaces && (old.st_uid != geteuid() || old.st_gid != getegid()))
    (void)fchown(fd, old.st_uid, old.st_gid);
  fchmod(fd, replaces ? (old.st_mode & 07777) : new_file_mode());

  BufferedFile out;
  out.fd = fd;
  out.buffer.reserve(BufferedFile::capacity);
  bool ok = true;
  for (const std::string& line : lines) {
    if (!out.add(line.data(), line.size()) || !out.add("\n", 1)) {
      ok = false;
      break;
    }
  }
  if (ok) ok = out.flush();
  int error = out.error;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return failure_text(path, "write", error);
  }

  // The rename itself reaches the disk with the folder's entry; a failure here leaves a
  // complete file, old or new, so it is not reported.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

}  // namespace timesheet
