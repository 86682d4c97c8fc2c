// Replacing a file whole: the write over a file whose folder takes no new file, and writes over
// a file on which another process holds a lease.
#include "webshell/core/file_replacement.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace webshell {
namespace {

namespace fs = std::filesystem;

struct TestFolder {
  fs::path path;
  TestFolder() {
    std::string pattern = (fs::temp_directory_path() / "replacement-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    // Another user may have to reach the files inside (see as_writer).
    chmod(path.c_str(), 0755);
  }
  ~TestFolder() {
    chmod(path.c_str(), 0755);
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ from one position to the next, so that a part of the wrong content at the
// wrong place shows.
std::string pattern_bytes(std::size_t size, char first) {
  std::string bytes(size, ' ');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + i % 23);
  return bytes;
}

struct Outcome {
  bool ok = false;
  std::string reason;  // the failure's reason, or what went wrong in the child
};

// Runs `replace` in a child process that may not add a file to `folder`: for root (whom the
// folder's mode does not stop) the child runs as "nobody", for any other user the folder is made
// read-only meanwhile. A file-size limit, when given, binds the child only.
template <typename Replace>
Outcome as_writer(const fs::path& folder, Replace replace, rlim_t size_limit = RLIM_INFINITY) {
  const bool root = geteuid() == 0;
  if (!root) chmod(folder.c_str(), 0555);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {false, "no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{size_limit, size_limit};
    if (size_limit != RLIM_INFINITY) setrlimit(RLIMIT_FSIZE, &limit);
    std::string answer = "child: cannot become nobody";
    if (!root || (setgid(65534) == 0 && setuid(65534) == 0)) {
      const std::optional<ReplaceFailure> failed = replace();
      answer = failed ? "failed: " + failed->reason : "ok";
    }
    (void)!write(pipe_fds[1], answer.data(), answer.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string answer;
  char block[512];
  ssize_t n;
  while ((n = read(pipe_fds[0], block, sizeof block)) > 0) answer.append(block, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!root) chmod(folder.c_str(), 0755);
  if (answer == "ok") return {true, ""};
  if (answer.rfind("failed: ", 0) == 0) return {false, answer.substr(8)};
  return {false, "the writer did not answer: " + answer};
}

ContentWriter writing(const std::string& bytes) {
  return [bytes](int fd) { return write_all(fd, bytes); };
}

// A folder that takes no new file from the writer, holding one file that it may write.
struct SharedFolder {
  TestFolder base;
  fs::path path = base.path / "shared";
  std::string file = (path / "sheet.qmrk").string();

  explicit SharedFolder(const std::string& content) {
    fs::create_directory(path);
    chmod(path.c_str(), 0755);
    write_bytes(file, content);
    chmod(file.c_str(), 0666);
  }
  bool holds_only_the_file() const { return std::distance(fs::directory_iterator(path), {}) == 1; }
};

// A write over the file that fails part-way leaves the old content, byte for byte, and says
// so; where even that fails, the reason says that the file may be cut short.
TEST(WriteInPlace, AFailedWriteKeepsTheOldContentAndSaysWhatHappened) {
  struct Case {
    const char* name;
    std::size_t old_size;
    std::size_t new_size;
    rlim_t limit;          // the writer's file-size limit
    bool limit_meanwhile;  // the writer lowers the limit to 1 KiB after its first 6,000 bytes
    const char* reason;    // what the failure's reason must hold
    bool kept;             // the old content is there whole afterwards
  };
  const Case cases[] = {
      {"a limit that the new content passes", 3000, 20000, 8192, false,
       "File too large; the file was written over in place and its old content was restored", true},
      {"an old file already larger than the limit", 12000, 20000, 8192, false,
       "File too large; the file was written over in place and its old content was restored", true},
      {"a write back that fails too", 8000, 9000, RLIM_INFINITY, true,
       "Input/output error; the file was written over in place and its old content could not "
       "be restored (File too large): it may be cut short",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old = pattern_bytes(c.old_size, 'a');
    const std::string fresh = pattern_bytes(c.new_size, 'A');
    SharedFolder shared(old);
    ContentWriter writer = writing(fresh);
    if (c.limit_meanwhile) {
      writer = [&](int fd) {
        if (int error = write_all(fd, std::string_view(fresh).substr(0, 6000))) return error;
        rlimit lower{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &lower);
        return EIO;
      };
    }
    const Outcome outcome = as_writer(
        shared.path, [&] { return replace_file(shared.file, writer, Flush::to_disk); }, c.limit);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
    if (c.kept) {
      const std::string now = read_bytes(shared.file);
      EXPECT_TRUE(now == old) << "the file holds " << now.size() << " bytes, starting "
                              << now.substr(0, 30);
    }
    EXPECT_TRUE(shared.holds_only_the_file());
  }
}

// ---- Leases

// A child process that holds a read lease on a file (the file's owner, or a process allowed
// to take leases on any file, may) and, when the kernel asks it to, lets go of it or not.
struct LeaseHolder {
  pid_t pid = -1;
  int stop = -1;       // closing it ends the holder
  bool holds = false;  // it took the lease

  static inline int lease_fd = -1;
  static void let_go(int) { fcntl(lease_fd, F_SETLEASE, F_UNLCK); }

  LeaseHolder(const std::string& path, bool lets_go) {
    int ready[2], stopping[2];
    if (pipe(ready) != 0 || pipe(stopping) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(stopping[1]);
      struct sigaction on_break {};
      on_break.sa_handler = lets_go ? let_go : SIG_IGN;
      on_break.sa_flags = SA_RESTART;
      sigaction(SIGIO, &on_break, nullptr);
      lease_fd = open(path.c_str(), O_RDONLY);
      const char taken = lease_fd >= 0 && fcntl(lease_fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &taken, 1);
      // Until the test closes its end.
      char ignored;
      while (read(stopping[0], &ignored, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(stopping[0]);
    stop = stopping[1];
    char taken = 'n';
    holds = read(ready[0], &taken, 1) == 1 && taken == 'y';
    close(ready[0]);
  }
  ~LeaseHolder() {
    if (stop >= 0) close(stop);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

// A lease on the file is being broken when a save opens it: that is no refusal, whether the
// file is replaced (the holder is told and need not let go first) or written over in place
// (the write waits until the holder has let go). A file that the writer may not write is
// still refused, lease or not.
TEST(ReplaceFile, ALeaseOnTheFileIsNoRefusal) {
  struct Case {
    const char* name;
    bool folder_takes_new_files;
    bool holder_lets_go;
    mode_t mode;
    bool saves;
  };
  const Case cases[] = {
      {"replaced while the holder keeps its lease", true, false, 0644, true},
      {"written over in place once the holder lets go", false, true, 0666, true},
      {"a file that the writer may not write", false, true, 0444, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old = "old line one\nold line two\n";
    const std::string fresh = "new line\n";
    SharedFolder shared(old);
    chmod(shared.file.c_str(), c.mode);
    LeaseHolder holder(shared.file, c.holder_lets_go);
    if (!holder.holds) GTEST_SKIP() << "the system gives no lease on " << shared.file;
    Outcome outcome;
    if (c.folder_takes_new_files) {
      const std::optional<ReplaceFailure> failed = replace_file(shared.file, writing(fresh));
      outcome = {!failed, failed ? failed->reason : ""};
    } else {
      outcome = as_writer(shared.path, [&] { return replace_file(shared.file, writing(fresh)); });
    }
    if (c.saves) {
      EXPECT_TRUE(outcome.ok) << outcome.reason;
      EXPECT_EQ(read_bytes(shared.file), fresh);
    } else {
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.reason, "Permission denied");
      EXPECT_EQ(read_bytes(shared.file), old);
    }
    EXPECT_TRUE(shared.holds_only_the_file());
  }
}

}  // namespace
}  // namespace webshell
