// The packer's output, compiled into this test: a fixture folder packed at build time must
// give back every file byte for byte under its request path, an empty folder an empty
// table, and the program's own table must unpack completely.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "webshell/core/page_server.h"

namespace fixture {
std::span<const webshell::PageEntry> packed_pages();
std::span<const webshell::PageEntry> joined_pages();
std::span<const webshell::PageEntry> empty_pages();
}  // namespace fixture

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string unpack(const webshell::PageEntry& entry) {
  // Served under its own path, so no fallback can stand in for it.
  std::string notice;
  auto response = webshell::serve_page(std::span<const webshell::PageEntry>(&entry, 1), entry.path,
                                       [&](std::string_view n) { notice = n; });
  EXPECT_TRUE(notice.empty()) << notice;
  EXPECT_TRUE(response) << response.error;
  return response ? response.page->body : std::string();
}

bool sorted_by_path(std::span<const webshell::PageEntry> table) {
  return std::is_sorted(table.begin(), table.end(),
                        [](const auto& a, const auto& b) { return a.path < b.path; });
}

TEST(PagePacker, PacksEveryFileOfTheFolderUnderItsRequestPath) {
  std::map<std::string, std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(PAGE_FIXTURE_DIR)) {
    if (!entry.is_regular_file()) continue;
    // Appended to "/" rather than "/" + path: GCC 12 at -O3 warns (-Wrestrict, a false
    // positive) on operator+(const char*, std::string&&).
    std::string request = "/";
    request += entry.path().lexically_relative(PAGE_FIXTURE_DIR).generic_string();
    on_disk[request] = read_file(entry.path());
  }
  ASSERT_TRUE(on_disk.count("/assets/nested/deep.json"));
  ASSERT_TRUE(on_disk.count("/assets/empty.txt"));

  auto table = fixture::packed_pages();
  EXPECT_TRUE(sorted_by_path(table));
  std::map<std::string, std::string> packed;
  for (const auto& entry : table) {
    EXPECT_EQ(webshell::find_page(table, entry.path), &entry) << entry.path;
    std::string body = unpack(entry);
    EXPECT_EQ(body.size(), entry.size) << entry.path;
    packed[std::string(entry.path)] = body;
  }
  EXPECT_EQ(packed, on_disk);
}

TEST(PagePacker, CompressesRepeatedBytes) {
  const auto* page = webshell::find_page(fixture::packed_pages(), "/assets/bytes.bin");
  ASSERT_NE(page, nullptr);
  // 768 bytes that repeat a 256-byte run three times; quality 11 finds the repetition.
  EXPECT_LT(page->compressed.size(), page->size / 2);
}

TEST(PagePacker, FurtherFoldersJoinTheTableUnderTheirOwnPaths) {
  std::map<std::string, std::string> expected;
  for (const auto& entry : fixture::packed_pages())
    expected[std::string(entry.path)] = unpack(entry);
  expected["/extra/more.txt"] = "a file of a second folder\n";
  auto table = fixture::joined_pages();
  EXPECT_TRUE(sorted_by_path(table));
  std::map<std::string, std::string> joined;
  for (const auto& entry : table) joined[std::string(entry.path)] = unpack(entry);
  EXPECT_EQ(joined, expected);
}

TEST(PagePacker, RefusesARequestPathThatTwoFoldersHold) {
  const fs::path output =
      fs::temp_directory_path() / ("twice-" + std::to_string(getpid()) + ".cpp");
  const std::string command = std::string("'") + PAGE_PACKER + "' '" + PAGE_FIXTURE_DIR + "' '" +
                              output.string() + "' fixture::twice '" + PAGE_FIXTURE_DIR +
                              "' 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_FALSE(fs::exists(output));
}

TEST(PagePacker, AnEmptyFolderGivesAnEmptyTable) {
  EXPECT_TRUE(fixture::empty_pages().empty());
  EXPECT_FALSE(webshell::serve_page(fixture::empty_pages(), "/", [](std::string_view) {}));
}

TEST(ProgramPages, EveryEntryUnpacksToItsSizeAndTheMainPageIsThere) {
  auto table = webshell::embedded_pages();
  EXPECT_TRUE(sorted_by_path(table));
  for (const auto& entry : table) EXPECT_EQ(unpack(entry).size(), entry.size) << entry.path;
  // Every unknown path ends on the main page, so the table must hold it.
  EXPECT_NE(webshell::find_page(table, "/index.html"), nullptr);
}

}  // namespace
