// Reading a sheet file for submission: line ends, the last line, empty lines, and the first
// line that is not UTF-8.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "server/sheet_lines.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string write_file(const std::string& name, const std::string& bytes) {
  fs::path path = fs::path(testing::TempDir()) / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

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
  int i = 0;
  for (const auto& c : cases) {
    auto read = server::read_sheet_lines(write_file("case" + std::to_string(i++), c.bytes));
    EXPECT_FALSE(read.open_error);
    EXPECT_FALSE(read.read_error);
    EXPECT_EQ(read.lines, c.lines) << c.bytes;
  }
}

TEST(SheetLines, StopsAtTheFirstLineThatIsNotUtf8) {
  auto read = server::read_sheet_lines(write_file("bad", "h\np1\n\xFF\xFE\np3\np4\n"));
  EXPECT_EQ(read.lines, (Lines{"h", "p1"}));
  ASSERT_TRUE(read.read_error);
  EXPECT_EQ(*read.read_error, "line 3 is not valid UTF-8 text");
}

TEST(SheetLines, ReadsLinesLongerThanTheBufferAndSplitCharacters) {
  std::string long_line(20'000, 'x');
  long_line += "é";  // may straddle two reads
  std::string bytes = "h\n" + long_line + "\n" + std::string(8190, 'y') + "€\n";
  auto read = server::read_sheet_lines(write_file("long", bytes));
  EXPECT_FALSE(read.read_error);
  EXPECT_EQ(read.lines, (Lines{"h", long_line, std::string(8190, 'y') + "€"}));
}

TEST(SheetLines, AMissingFileCannotBeOpened) {
  auto read = server::read_sheet_lines((fs::path(testing::TempDir()) / "no-such.csv").string());
  ASSERT_TRUE(read.open_error);
  EXPECT_EQ(*read.open_error, "No such file or directory");
}

}  // namespace
