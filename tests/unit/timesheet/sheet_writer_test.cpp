// "write_to_file": the lines as they are, one line feed each, replacing the sheet whole; lines
// that hold a line break are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "test_folder.h"
#include "timesheet/timesheet_commands.h"

namespace timesheet {
namespace {

using testing::read_bytes;
using testing::TestFolder;
using testing::write_bytes;

const std::vector<std::string> three_punches = {
    "ann@example.org^Doe^Ann^2024-06-09^^^^",
    "2024-06-03^9:00 AM^10:30 AM^1:30^4711^DEV^ACME^fixed the build",
    "2024-06-04^1:00 PM^1:15 PM^0:15^^MEET^ACME^",
    "2024-06-05^12:00 PM^12:45 PM^0:45^42^DEV^INT^\"quoted\" note",
};

TEST(WriteToFile, WritesEachLineWithOneLineFeed) {
  TestFolder folder;
  const std::string sheet = folder.file("2024-06-09_Doe_Ann.qmrk");
  shell::Outcome outcome = write_to_file(three_punches, sheet);
  ASSERT_TRUE(outcome.ok) << outcome.value;
  EXPECT_TRUE(outcome.value.is_null());
  EXPECT_EQ(read_bytes(sheet),
            "ann@example.org^Doe^Ann^2024-06-09^^^^\n"
            "2024-06-03^9:00 AM^10:30 AM^1:30^4711^DEV^ACME^fixed the build\n"
            "2024-06-04^1:00 PM^1:15 PM^0:15^^MEET^ACME^\n"
            "2024-06-05^12:00 PM^12:45 PM^0:45^42^DEV^INT^\"quoted\" note\n");
  // Nothing but the sheet is left in the folder.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"2024-06-09_Doe_Ann.qmrk"});
}

TEST(WriteToFile, ReplacesTheWholeOldContent) {
  TestFolder folder;
  const std::string sheet = folder.file("sheet.qmrk");
  write_bytes(sheet, std::string(5000, 'x') + "\nold line\n");
  ASSERT_TRUE(write_to_file({"h^l^f^2024-06-09^^^^"}, sheet).ok);
  EXPECT_EQ(read_bytes(sheet), "h^l^f^2024-06-09^^^^\n");

  ASSERT_TRUE(write_to_file({}, sheet).ok);
  EXPECT_EQ(read_bytes(sheet), "");
  EXPECT_EQ(folder.names().size(), 1u);
}

TEST(WriteToFile, WritesLinesAsTheyStand) {
  TestFolder folder;
  const std::string sheet = folder.file("sheet.qmrk");
  const std::string long_line(200'000, 'n');  // longer than any write buffer
  ASSERT_TRUE(write_to_file({"a", "", "Müller^\"x\u2028y", long_line}, sheet).ok);
  EXPECT_EQ(read_bytes(sheet), "a\n\nMüller^\"x\u2028y\n" + long_line + "\n");
}

// A line break inside a line would make the file hold other lines than the table: the whole
// save is refused and the old sheet stays, byte for byte.
TEST(WriteToFile, RefusesALineWithALineBreakAndKeepsTheOldSheet) {
  struct Case {
    std::vector<std::string> rows;
    const char* line;  // the line that the answer names
  };
  const Case cases[] = {
      {{"ann@example.org^Doe^Ann\n2024-06-16^^^^", three_punches[1]}, "line 1 "},
      {{three_punches[0], three_punches[1], "2024-06-04^1:00 PM^1:15 PM^0:15^^MEET^ACME^a\rb"},
       "line 3 "},
      {{three_punches[0], "2024-06-03^9:00 AM^10:30 AM^1:30^4711^DEV^ACME^note\r\n"}, "line 2 "},
      {{three_punches[0], three_punches[1], "\n"}, "line 3 "},
  };
  TestFolder folder;
  const std::string sheet = folder.file("week.qmrk");
  const std::string old_content = "h^l^f^2024-06-09^^^^\n2024-06-03^9:00 AM^10:00 AM^1:00^^A^B^\n";
  for (const Case& c : cases) {
    write_bytes(sheet, old_content);
    shell::Outcome outcome = write_to_file(c.rows, sheet);
    ASSERT_FALSE(outcome.ok) << c.line;
    const std::string text = outcome.value.get<std::string>();
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_NE(text.find("line break"), std::string::npos) << text;
    EXPECT_EQ(read_bytes(sheet), old_content);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"week.qmrk"});
  }
  // Nor is a new sheet made for such lines.
  ASSERT_FALSE(write_to_file({"a\nb"}, folder.file("new.qmrk")).ok);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"week.qmrk"});
}

TEST(WriteToFile, RefusesPathsItCannotCreate) {
  TestFolder folder;
  std::filesystem::create_directory(folder.path / "a-folder");
  const std::string cases[] = {
      folder.file("missing/sheet.qmrk"),
      folder.file("a-folder"),
      folder.file("a-folder/"),
      "",
  };
  for (const std::string& path : cases) {
    shell::Outcome outcome = write_to_file(three_punches, path);
    ASSERT_FALSE(outcome.ok) << path;
    ASSERT_TRUE(outcome.value.is_string());
    EXPECT_FALSE(outcome.value.get<std::string>().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path / "missing"));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path / "a-folder"));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"a-folder"});
}

TEST(WriteToFile, RefusesAFifoADeviceAndAPathWithANul) {
  TestFolder folder;
  const std::string fifo = folder.file("pipe.qmrk");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  write_bytes(folder.file("demo.qmrk"), "kept\n");
  const std::string cases[] = {fifo, "/dev/full",
                               folder.file("demo.qmrk") + std::string(1, '\0') + "/../x.qmrk"};
  for (const std::string& path : cases) {
    shell::Outcome outcome = write_to_file(three_punches, path);
    ASSERT_FALSE(outcome.ok) << path;
  }
  struct stat info {};
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));  // still the FIFO, not replaced by a sheet
  ASSERT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(read_bytes(folder.file("demo.qmrk")), "kept\n");
}

TEST(WriteToFile, RemovesOnlyTheTemporaryFilesThatKilledSavesLeft) {
  TestFolder folder;
  const std::string sheet = folder.file("week.qmrk");
  write_bytes(folder.file(".week.qmrk.tallyhall-save-Ab3dE9"), "left by a save that was killed");
  write_bytes(folder.file(".week.qmrk.tallyhall-save-Zz0zz1"), "a save that still runs");
  // The user's own files beside the sheet, whatever they look like, are never touched.
  const std::vector<std::string> kept = {
      ".week.qmrk.backup",
      ".week.qmrk.old123",
      ".week.qmrk.Ab3dE9",
      ".week.qmrk.tallyhall-save-notours",
      ".other.qmrk.tallyhall-save-Ab3dE9",
  };
  for (const std::string& name : kept) write_bytes(folder.file(name), "the user's " + name);
  // A save that runs holds the lock on its temporary file.
  const int running = open(folder.file(".week.qmrk.tallyhall-save-Zz0zz1").c_str(), O_RDONLY);
  ASSERT_GE(running, 0);
  ASSERT_EQ(flock(running, LOCK_EX), 0);
  ASSERT_TRUE(write_to_file(three_punches, sheet).ok);
  close(running);
  std::vector<std::string> names = folder.names();
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  expected.push_back(".week.qmrk.tallyhall-save-Zz0zz1");
  expected.push_back("week.qmrk");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  for (const std::string& name : kept)
    EXPECT_EQ(read_bytes(folder.file(name)), "the user's " + name);
}

TEST(WriteToFile, KeepsTheOldSheetWhenAWriteFailsPartWay) {
  TestFolder folder;
  const std::string sheet = folder.file("sheet.qmrk");
  const std::string old_content = "h^l^f^2024-06-02^^^^\n2024-05-27^9:00 AM^10:00 AM^1:00^^A^B^\n";
  write_bytes(sheet, old_content);

  // A file-size limit makes the writes fail after 4 KiB, as a full disk would. It is set in a
  // child so that the test process keeps its own limits.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<std::string> rows(400, std::string(99, 'p'));
    shell::Outcome outcome = write_to_file(rows, sheet);
    const bool reported =
        !outcome.ok && outcome.value.get<std::string>().find("large") != std::string::npos;
    _exit(reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported as too large";
  EXPECT_EQ(read_bytes(sheet), old_content);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"sheet.qmrk"});
}

TEST(WriteToFile, KeepsPermissionsAndFollowsALink) {
  TestFolder folder;
  const std::string sheet = folder.file("sheet.qmrk");
  write_bytes(sheet, "old\n");
  ASSERT_EQ(chmod(sheet.c_str(), 0640), 0);
  const std::string link = folder.file("link.qmrk");
  std::filesystem::create_symlink(sheet, link);

  ASSERT_TRUE(write_to_file({"new"}, link).ok);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_bytes(sheet), "new\n");
  struct stat info {};
  ASSERT_EQ(stat(sheet.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A link whose last target does not exist yet makes the sheet there, as a plain open would,
// and stays a link; one whose target's folder is missing is refused and stays as it is.
TEST(WriteToFile, MakesTheSheetAtAMissingLinkTarget) {
  namespace fs = std::filesystem;
  TestFolder folder;
  fs::create_symlink("made.qmrk", folder.path / "dangling.qmrk");
  fs::create_symlink(folder.path / "chained.qmrk", folder.path / "second.qmrk");
  fs::create_symlink("second.qmrk", folder.path / "to-second.qmrk");
  ASSERT_TRUE(write_to_file({"one"}, folder.file("dangling.qmrk")).ok);
  EXPECT_TRUE(fs::is_symlink(folder.path / "dangling.qmrk"));
  EXPECT_EQ(read_bytes(folder.file("made.qmrk")), "one\n");
  ASSERT_TRUE(write_to_file({"two"}, folder.file("to-second.qmrk")).ok);
  EXPECT_TRUE(fs::is_symlink(folder.path / "to-second.qmrk"));
  EXPECT_TRUE(fs::is_symlink(folder.path / "second.qmrk"));
  EXPECT_EQ(read_bytes(folder.file("chained.qmrk")), "two\n");

  fs::create_symlink("gone/week.qmrk", folder.path / "into-gone.qmrk");
  shell::Outcome outcome = write_to_file({"three"}, folder.file("into-gone.qmrk"));
  ASSERT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.value, "cannot write the sheet file " + folder.file("into-gone.qmrk") +
                               ": the symbolic link cannot be followed: No such file or directory");
  EXPECT_EQ(fs::read_symlink(folder.path / "into-gone.qmrk"), "gone/week.qmrk");
  EXPECT_FALSE(fs::exists(folder.path / "gone"));
}

TEST(WriteToFile, KeepsTheOwnerWhereItMay) {
  if (geteuid() != 0) GTEST_SKIP() << "only a privileged process can keep another owner";
  TestFolder folder;
  const std::string sheet = folder.file("sheet.qmrk");
  write_bytes(sheet, "old\n");
  ASSERT_EQ(chown(sheet.c_str(), 4321, 4322), 0);
  ASSERT_TRUE(write_to_file({"new"}, sheet).ok);
  struct stat info {};
  ASSERT_EQ(stat(sheet.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 4322u);
}

TEST(WriteToFile, WritesOverAWritableSheetInAFolderItCannotAddTo) {
  TestFolder folder;
  const std::filesystem::path shared = folder.path / "shared";
  std::filesystem::create_directory(shared);
  const std::string sheet = (shared / "sheet.qmrk").string();
  write_bytes(sheet, "old line one\nold line two\n");
  ASSERT_EQ(chmod(sheet.c_str(), 0666), 0);

  // The folder takes no new file from the writer: for root (whom permission bits do not stop)
  // the write runs as "nobody" in a child; for any other user the folder is made read-only.
  const bool root = geteuid() == 0;
  ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), root ? 0755 : 0555), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    _exit(write_to_file({"new"}, sheet).ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  chmod(shared.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_bytes(sheet), "new\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1);
}

TEST(WriteToFile, TakesANameAtTheLengthLimit) {
  TestFolder folder;
  const std::string sheet = folder.file(std::string(255, 's'));
  ASSERT_TRUE(write_to_file({"line"}, sheet).ok);
  EXPECT_EQ(read_bytes(sheet), "line\n");
}

}  // namespace
}  // namespace timesheet
