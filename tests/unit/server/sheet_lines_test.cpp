// Reading a sheet file for submission: line ends, the last line, empty lines, and the first
// line that is not UTF-8.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "server/sheet_lines.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Reads every kept line by index into a vector, so a whole file compares with one EXPECT_EQ; after
// a stop at a bad line, count() covers only the lines before it.
Lines lines_of(const server::SheetLines& read) {
  Lines lines;
  for (std::size_t i = 0; i < read.count(); ++i) lines.emplace_back(read.line(i));
  return lines;
}

// Binary mode keeps every byte as given, with no newline translation; the temporary stream is
// flushed and closed at the end of its statement, so the file is complete before its path is
// returned.
std::string write_file(const std::string& name, const std::string& bytes) {
  fs::path path = fs::path(testing::TempDir()) / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// Only a line feed splits, and only one carriage return right before it is dropped: "h\r\r\nx\r"
// gives "h\r", and "x\r" keeps its return because no line feed follows; a final line feed adds no
// empty line, and an empty file gives none.
TEST(SheetLines, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"h\n", {"h"}},
      {"h\r\na\r\nb", {"h", "a", "b"}},
      {"h\n\nb\n", {"h", "", "b"}},
      {"h\r\r\nx\r", {"h\r", "x\r"}},
      {"'q^x'|y\n", {"'q^x'|y"}},
  };
  // Numbers the files so each case reads its own file.
  int i = 0;
  for (const auto& c : cases) {
    auto read = server::read_sheet_lines(write_file("case" + std::to_string(i++), c.bytes));
    EXPECT_FALSE(read.open_error);
    EXPECT_FALSE(read.read_error);
    EXPECT_EQ(lines_of(read), c.lines) << c.bytes;
  }
}

TEST(SheetLines, StopsAtTheFirstLineThatIsNotUtf8) {
  // The third line is not UTF-8, so "h" and "p1" are kept, the later lines p3 and p4 are not read,
  // and the error counts lines from 1.
  auto read = server::read_sheet_lines(write_file("bad", "h\np1\n\xFF\xFE\np3\np4\n"));
  EXPECT_EQ(lines_of(read), (Lines{"h", "p1"}));
  ASSERT_TRUE(read.read_error);
  EXPECT_EQ(*read.read_error, "line 3 is not valid UTF-8 text");
}

TEST(SheetLines, ReadsLinesLongerThanTheBufferAndSplitCharacters) {
  // Long lines and three-byte characters put multi-byte text where a fixed-size read could cut it;
  // each line must still come back whole and counted as valid UTF-8.
  std::string long_line(20'000, 'x');
  long_line += "é";  // may straddle two reads
  std::string bytes = "h\n" + long_line + "\n" + std::string(8190, 'y') + "€\n";
  auto read = server::read_sheet_lines(write_file("long", bytes));
  EXPECT_FALSE(read.read_error);
  EXPECT_EQ(lines_of(read), (Lines{"h", long_line, std::string(8190, 'y') + "€"}));
}

TEST(SheetLines, AMissingFileCannotBeOpened) {
  // The open error carries the system's text for the failed open.
  auto read = server::read_sheet_lines((fs::path(testing::TempDir()) / "no-such.csv").string());
  ASSERT_TRUE(read.open_error);
  EXPECT_EQ(*read.open_error, "No such file or directory");
}

TEST(SheetLines, OnlyARegularFileWithinTheLimitIsReadAndNeverWaitedFor) {
  const std::string fifo = (fs::path(testing::TempDir()) / "sheet-fifo").string();
  // A FIFO left from an earlier run would make mkfifo fail.
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = write_file("sparse", "");
  fs::resize_file(sparse, 17u * 1024 * 1024);  // holes: no disk space is taken
  // The embedded NUL must be refused; cut at the NUL, the path would name the real file above and
  // read two lines.
  const std::string nul_path = write_file("demo.qmrk", "h\np1\n") + std::string(1, '\0') + "/../x";
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {testing::TempDir(), "Is a directory"},
      {sparse, "more than 16 MiB"},
      {nul_path, "NUL"},
  };
  // Every case must fail at open with a reason containing its fragment, and must do so without
  // blocking.
  for (const auto& c : cases) {
    // Reading a FIFO that blocked would hang here: it runs aside, and a writer frees it.
    auto read = std::async(std::launch::async, [&] { return server::read_sheet_lines(c.path); });
    bool hung = read.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
    // Opening the path for writing gives a blocked FIFO open its writer, so get() returns and the
    // failure is reported instead of hanging.
    if (hung) std::ofstream(c.path) << "";
    server::SheetLines lines = read.get();
    EXPECT_FALSE(hung) << c.path;
    ASSERT_TRUE(lines.open_error.has_value()) << c.path;
    EXPECT_NE(lines.open_error->find(c.reason), std::string::npos) << *lines.open_error;
  }
  fs::remove(fifo);
}

}  // namespace
