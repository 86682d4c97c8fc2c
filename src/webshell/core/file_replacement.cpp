#include "webshell/core/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <thread>

namespace webshell {
namespace {

ReplaceFailure failure(ReplaceFailure::Step step, std::string reason) {
  return ReplaceFailure{step, std::move(reason)};
}

ReplaceFailure failure(ReplaceFailure::Step step, int error) {
  return failure(step, std::strerror(error));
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

// The file that a write to a path reaches, or the errno that tells why the path's link cannot
// be followed.
struct Target {
  std::string path;
  int error = 0;
};

// As many links in a row as the system follows before it answers ELOOP.
constexpr int link_hop_limit = 40;

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A link whose chain ends at a name that does not exist (yet): the file to make is that name in
// its folder, which must exist, as a plain open would create it. The chain is walked by hand
// because realpath answers ENOENT alike for a missing last target and a missing folder on the
// way, and only the first is a file to make.
Target missing_link_target(const std::string& link) {
  std::string at = link;
  for (int hop = 0; hop < link_hop_limit; ++hop) {
    char text[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), text, sizeof text);
    if (length < 0) return {{}, errno};
    if (static_cast<std::size_t>(length) >= sizeof text) return {{}, ENAMETOOLONG};
    std::string next(text, static_cast<std::size_t>(length));
    if (next.empty()) return {{}, ENOENT};
    if (next[0] != '/') next = folder_of(at) + "/" + next;
    struct stat info {};
    if (::lstat(next.c_str(), &info) == 0) {
      if (!S_ISLNK(info.st_mode)) return {next};  // it came into being meanwhile
      at = std::move(next);
      continue;
    }
    if (errno != ENOENT) return {{}, errno};
    char folder[PATH_MAX];
    if (realpath(folder_of(next).c_str(), folder) == nullptr) return {{}, errno};
    const std::string name = next.substr(next.rfind('/') + 1);
    return {std::string(folder) == "/" ? "/" + name : std::string(folder) + "/" + name};
  }
  return {{}, ELOOP};
}

// A symbolic link at `path` is followed to the file at its end, so that the link stays a link.
// A link that cannot be followed (a loop, a folder on the way that may not be searched) is an
// error: replacing it would turn the link itself into a file where a plain open would fail.
Target resolve_target(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return {path};
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return {resolved};
  if (errno != ENOENT) return {{}, errno};
  return missing_link_target(path);
}

// Whether the process may write the existing file itself, as a plain open for writing decides
// (modes, ACLs, a read-only mount, an immutable file). The rename that replaces a file asks only
// the folder, so without this a file that its user made read-only would be replaced all the
// same. The file is opened without truncation and closed at once; nothing of it changes.
//
// Another process's lease on the file (a file server's, an indexer's) is no refusal: Linux
// makes every check of the open before it breaks a lease, so EWOULDBLOCK from the non-blocking
// open means the open was allowed and the holder has been told to let go. The rename does not
// need it to.
int check_writable(const std::string& target) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == EWOULDBLOCK ? 0 : errno;
  ::close(fd);
  return 0;
}

// How long the system gives a lease holder to let go before it breaks the lease itself
// (/proc/sys/fs/lease-break-time, 45 seconds unless set otherwise).
std::chrono::seconds lease_break_time() {
  std::ifstream setting("/proc/sys/fs/lease-break-time");
  long seconds = 45;
  if (!(setting >> seconds) || seconds < 0) seconds = 45;
  return std::chrono::seconds(seconds);
}

// Opens the existing file with `flags`, waiting while another process's lease on it is broken:
// what a blocking open would wait for, at most the system's lease-break time. The open itself
// stays non-blocking, so that a FIFO put in the file's place meanwhile cannot hold the caller.
// Gives the descriptor, or -1 with errno set (EWOULDBLOCK when the lease outlived the wait).
int open_breaking_lease(const std::string& target, int flags) {
  const auto deadline =
      std::chrono::steady_clock::now() + lease_break_time() + std::chrono::seconds(1);
  std::chrono::milliseconds pause(1);
  for (;;) {
    const int fd = ::open(target.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != EWOULDBLOCK) return fd;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = EWOULDBLOCK;
      return -1;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

bool is_own_temporary_name(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + 6 || !entry.starts_with(prefix)) return false;
  for (char c : entry.substr(prefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

int write_and_sync(int fd, const ContentWriter& write_content, Flush flush) {
  int error = write_content(fd);
  if (error == 0 && flush == Flush::to_disk && ::fsync(fd) != 0) error = errno;
  return error;
}

// Writes `bytes` at `offset` and on, going on after a partial write or an interruption; 0 or
// the errno.
int write_all_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return 0;
}

// The whole content of the open file `fd`, read without moving its offset; 0 or the errno.
int read_all(int fd, std::string& content) {
  char block[64 * 1024];
  for (;;) {
    const ssize_t n = ::pread(fd, block, sizeof block, static_cast<off_t>(content.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    content.append(block, static_cast<std::size_t>(n));
  }
}

// Puts the old content back after a failed write over it: the bytes that the write reached
// (`written` of them, or all when that is unknown) and the old length. Only bytes that the old
// file already held are written, so neither a full disk nor a file-size limit that the failed
// write met can stop this (a file system that copies on write aside). 0 or the errno.
int put_back(int fd, const std::string& old, off_t written, Flush flush) {
  const std::size_t reached =
      written < 0 ? old.size() : std::min(old.size(), static_cast<std::size_t>(written));
  if (int error = write_all_at(fd, std::string_view(old).substr(0, reached), 0)) return error;
  if (::ftruncate(fd, static_cast<off_t>(old.size())) != 0) return errno;
  if (flush == Flush::to_disk && ::fsync(fd) != 0) return errno;
  return 0;
}

// For a file that may be changed but not replaced (its folder takes no new file). The new
// content is written over the old from the start and the file then cut to its length, so
// nothing is lost before the write has succeeded; a write that fails part-way puts the old
// bytes back, and the failure says whether that worked. A kill during the write can still leave
// a mix of both: only a replacement protects against that.
std::optional<ReplaceFailure> write_in_place(const std::string& target,
                                             const ContentWriter& write_content, Flush flush) {
  const int fd = open_breaking_lease(target, O_RDWR);
  if (fd < 0) {
    const int error = errno;
    if (error == EWOULDBLOCK)
      return failure(ReplaceFailure::Step::write,
                     "another program holds a lease on the file and did not let go of it");
    // The write check passed, so what is missing is the right to read.
    if (error == EACCES)
      return failure(ReplaceFailure::Step::write,
                     "its folder takes no new file, so it can only be written over in place, and "
                     "it cannot be read to keep its old content in case the write fails: " +
                         std::string(std::strerror(error)));
    return failure(ReplaceFailure::Step::create, error);
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return failure(ReplaceFailure::Step::create, "it is not a regular file");
  }
  std::string old;
  if (int error = read_all(fd, old)) {
    ::close(fd);
    return failure(ReplaceFailure::Step::write,
                   "its folder takes no new file, and its old content cannot be read to keep "
                   "it in case the write fails: " +
                       std::string(std::strerror(error)));
  }
  int error = write_content(fd);
  const off_t written = ::lseek(fd, 0, SEEK_CUR);
  if (error == 0 && written < 0) error = errno;
  if (error == 0 && ::ftruncate(fd, written) != 0) error = errno;
  if (error == 0 && flush == Flush::to_disk && ::fsync(fd) != 0) error = errno;
  if (error != 0) {
    const int restore_error = put_back(fd, old, written, flush);
    ::close(fd);
    std::string reason = std::strerror(error);
    if (restore_error == 0) {
      reason += "; the file was written over in place and its old content was restored";
    } else {
      reason +=
          "; the file was written over in place and its old content could not be "
          "restored (" +
          std::string(std::strerror(restore_error)) + "): it may be cut short";
    }
    return failure(ReplaceFailure::Step::write, std::move(reason));
  }
  if (::close(fd) != 0)
    return failure(ReplaceFailure::Step::write,
                   std::string(std::strerror(errno)) +
                       "; the file was written over in place and may not hold all of the new "
                       "content");
  return std::nullopt;
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // no progress: trying again would never end
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string own_temporary_prefix(std::string_view name, std::string_view purpose) {
  std::string prefix = ".";
  prefix.append(name.substr(0, 200));
  prefix += ".tallyhall-";
  prefix.append(purpose);
  prefix += '-';
  return prefix;
}

int create_own_temporary(const std::string& folder, std::string_view prefix, OwnTemporary& made) {
  std::string pattern = folder == "/" ? folder : folder + "/";
  pattern.append(prefix);
  pattern += "XXXXXX";
  // Another process's clean-up may have taken the new file for a stale one between its
  // creation and the lock; it is then gone, and another is made.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string path = pattern;
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat opened {
    }, named{};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && same_file(opened, named)) {
      made.path = std::move(path);
      made.fd = fd;
      return 0;
    }
    ::close(fd);
  }
  return EEXIST;
}

void remove_stale_own_temporaries(const std::string& folder, std::string_view prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_own_temporary_name(entry->d_name, prefix)) continue;
    const int fd =
        ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat opened {
    }, named{};
    // Only the very file whose lock was taken goes: a regular file, still under that name.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        S_ISREG(opened.st_mode) &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(opened, named))
      ::unlinkat(dir_fd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

std::optional<ReplaceFailure> replace_file(const std::string& path,
                                           const ContentWriter& write_content, Flush flush) {
  if (path.empty()) return failure(ReplaceFailure::Step::create, "no path is given");
  // The system would take a NUL as the path's end, and so write another file.
  if (path.find('\0') != std::string::npos)
    return failure(ReplaceFailure::Step::create, "the path holds a NUL character");
  const Target resolved = resolve_target(path);
  if (resolved.error != 0)
    return failure(
        ReplaceFailure::Step::write,
        std::string("the symbolic link cannot be followed: ") + std::strerror(resolved.error));
  const std::string& target = resolved.path;
  const std::string folder = folder_of(target);
  const std::size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return failure(ReplaceFailure::Step::create, EISDIR);

  struct stat old {};
  const bool replaces = ::stat(target.c_str(), &old) == 0;
  // A FIFO or a device is not a file to replace: it would become a plain file, or block.
  if (replaces && S_ISDIR(old.st_mode)) return failure(ReplaceFailure::Step::create, EISDIR);
  if (replaces && !S_ISREG(old.st_mode))
    return failure(ReplaceFailure::Step::create, "it is not a regular file");
  if (replaces) {
    if (int error = check_writable(target)) return failure(ReplaceFailure::Step::write, error);
  }

  // Beside the target, so that the rename stays within one file system.
  const std::string prefix = own_temporary_prefix(name, replacement_purpose);
  OwnTemporary temporary;
  if (int error = create_own_temporary(folder, prefix, temporary)) {
    if ((error == EACCES || error == EPERM) && replaces && ::access(target.c_str(), W_OK) == 0)
      return write_in_place(target, write_content, flush);
    return failure(ReplaceFailure::Step::create, error);
  }

  // The new file keeps the old one's owner and permissions, or gets those of a plain new
  // file. The owner can only be kept by a process allowed to give files away; for any other
  // the file is its own already.
  if (replaces && (old.st_uid != geteuid() || old.st_gid != getegid()))
    (void)fchown(temporary.fd, old.st_uid, old.st_gid);
  (void)fchmod(temporary.fd, replaces ? (old.st_mode & 07777) : new_file_mode());

  int error = write_and_sync(temporary.fd, write_content, flush);
  if (error == 0 && ::rename(temporary.path.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.path.c_str());
  // Closed (and so unlocked) only after the rename, so that no clean-up takes the file while
  // it still waits under its temporary name.
  ::close(temporary.fd);
  if (error != 0) return failure(ReplaceFailure::Step::write, error);
  remove_stale_own_temporaries(folder, prefix);

  if (flush == Flush::none) return std::nullopt;
  // The rename itself reaches the disk with the folder's entry; a failure here leaves a
  // complete file, old or new, so it is not reported.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

}  // namespace webshell
