// Replacing a file whole, so that at every moment it holds its old content or its new content,
// never a part: the new content goes into a temporary file of the program's own beside it,
// reaches the disk, and is renamed over the old file. The sheet writer and the page interface's
// file writes both go through here; the updater stages its package in such a file too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// Writes the new content to the file `fd`; gives 0, or the errno of the write that failed.
using ContentWriter = std::function<int(int fd)>;

struct ReplaceFailure {
  enum class Step { create, write };
  // create: the file could not be made at all; write: the new content could not be put
  // there (the existing file may not be written, its link cannot be followed, or a write
  // failed).
  Step step = Step::create;
  std::string reason;  // without the path
};

// Replaces the file at `path` with what `write_content` writes, leaving it as it was on any
// failure (a full disk, a file-size limit, a device gone) with no temporary file behind.
// A symbolic link at `path` is followed, so that the link stays a link; a link whose last
// target is missing makes the file there, and one that cannot be followed (a loop, a folder on
// the way that may not be searched, a missing folder) is refused. A file that is not regular
// (a folder, FIFO or device) is refused, and so is an existing file that the process may not
// write, although its folder would allow the rename. The new file keeps the old one's permissions
// (and its owner, where the process may give files away), or gets those of a plain new file
// under the umask. Another process's lease on the file is no refusal: the holder is told to
// let go. A writable file in a folder where no new file may be made is written over in place
// instead, since refusing would lose the caller's work: its old content is read first and
// written back when the new content cannot be written whole, and the failure says whether that
// worked; it waits while a lease on the file is broken (at most the system's lease-break time).
// A kill of the process during such a write can still leave the file cut short or mixed.
// After a successful replacement, the temporary files that earlier replacements of the same
// file left behind (killed part-way) are removed.
//
// With `Flush::to_disk` the new content and then the rename reach the disk before the call
// returns, so the file survives a crash of the system as well. `Flush::none` leaves that to
// the system: the file is still whole, old or new, after a kill, since what was written is
// the system's from then on; only a crash of the system could leave an empty or older file.
enum class Flush { to_disk, none };
std::optional<ReplaceFailure> replace_file(const std::string& path,
                                           const ContentWriter& write_content,
                                           Flush flush = Flush::to_disk);

// Writes every byte, going on after a partial write or an interruption; 0 or the errno.
int write_all(int fd, std::string_view bytes);

// The start of the names of the program's own temporary files for the file `name`: "." + the
// name (cut at 200 bytes, so that a name near the length limit leaves room) + "." +
// "tallyhall-" + the purpose + "-"; six letters or digits follow. No user names a file so,
// which is what lets the program remove such files without touching anybody else's.
std::string own_temporary_prefix(std::string_view name, std::string_view purpose);

// The purpose of a replacement's temporary file in its name.
inline constexpr std::string_view replacement_purpose = "save";

struct OwnTemporary {
  std::string path;
  int fd = -1;  // open for reading and writing, mode 0600, locked (flock) until closed
};

// Makes a new temporary file of the program's own in `folder` (which must exist). The lock
// tells a running writer's file from one that a killed writer left: the system drops the lock
// of a process that ends. Gives 0 or the errno.
int create_own_temporary(const std::string& folder, std::string_view prefix, OwnTemporary& made);

// Removes from `folder` the regular files named `prefix` followed by exactly six letters or
// digits whose lock nobody holds: what killed writers left, here or in any other process.
// Every other file stays, whatever its name.
void remove_stale_own_temporaries(const std::string& folder, std::string_view prefix);

}  // namespace webshell
