#include "timesheet/sheet_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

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

// Writes every line with its line feed, then flushes the file to the disk. Gives 0, or the
// error of the first step that failed.
int write_lines(int fd, const std::vector<std::string>& lines) {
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
  int error = ok ? 0 : out.error;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  return error;
}

int close_file(int fd, int error) {
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// A save's temporary file is named "." + the sheet's name (cut at 200 bytes) + "." + six
// characters that mkostemp picks.
std::string temporary_prefix(const std::string& name) {
  // Appended to "." rather than "." + ...: GCC 12 at -O3 warns (-Wrestrict, a false positive)
  // on operator+(const char*, std::string&&).
  std::string prefix = ".";
  prefix.append(name, 0, 200);
  prefix += '.';
  return prefix;
}

bool is_temporary_name(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + 6 || !entry.starts_with(prefix)) return false;
  for (char c : entry.substr(prefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Removes what saves of the same sheet left when they were killed part-way. A save holds a
// lock on its temporary file from its creation to its rename, and the system drops the lock
// of a process that ends, so a file whose lock can be taken belongs to no save that still
// runs, here or in another process.
void remove_stale_temporaries(const std::string& folder, const std::string& name) {
  const std::string prefix = temporary_prefix(name);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_temporary_name(entry->d_name, prefix)) continue;
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {
    }, named{};
    // Only the very file that was locked goes: a regular file, still under that name.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        S_ISREG(opened.st_mode) &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
      ::unlinkat(dir_fd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

// For a sheet that may be changed but not replaced: a writable file in a folder where no new
// file can be made. Refusing to save would lose the user's work, so the file is written over
// as it stands, without the protection of the replacement.
std::optional<std::string> write_in_place(const std::vector<std::string>& lines,
                                          const std::string& target, const std::string& path) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure_text(path, "create", errno);
  if (int error = close_file(fd, write_lines(fd, lines))) return failure_text(path, "write", error);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_sheet_file(const std::vector<std::string>& lines,
                                            const std::string& path) {
  if (path.empty()) return "cannot write a sheet file without a path";
  // The system would take a NUL as the path's end, and so write another file.
  if (path.find('\0') != std::string::npos)
    return "cannot create the sheet file: its path holds a NUL character";
  const std::string target = resolve_target(path);
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return failure_text(path, "create", EISDIR);

  struct stat old {};
  const bool replaces = ::stat(target.c_str(), &old) == 0;
  // A FIFO or a device is not a sheet: it would be replaced by one, or block the save.
  if (replaces && S_ISDIR(old.st_mode)) return failure_text(path, "create", EISDIR);
  if (replaces && !S_ISREG(old.st_mode))
    return "cannot create the sheet file " + path + ": it is not a regular file";

  // Hidden and beside the target, so that the rename stays within one file system. The name
  // is cut so that a target name near the length limit still leaves room for the suffix.
  std::string temporary =
      (folder == "/" ? folder : folder + "/") + temporary_prefix(name) + "XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if ((error == EACCES || error == EPERM) && replaces && ::access(target.c_str(), W_OK) == 0)
      return write_in_place(lines, target, path);
    return failure_text(path, "create", error);
  }
  // Held until the rename, so that another save's clean-up never takes this file.
  ::flock(fd, LOCK_EX);

  // The new file keeps the old one's owner and permissions, or gets those of a plain new
  // file. The owner can only be kept by a process allowed to give files away; for any other
  // the file is its own already.
  if (replaces && (old.st_uid != geteuid() || old.st_gid != getegid()))
    (void)fchown(fd, old.st_uid, old.st_gid);
  fchmod(fd, replaces ? (old.st_mode & 07777) : new_file_mode());

  int error = write_lines(fd, lines);
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  ::close(fd);  // after the rename: the data reached the disk before it, or the save failed
  if (error != 0) return failure_text(path, "write", error);
  remove_stale_temporaries(folder, name);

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
