// Serving requests from a page table: the path rules, the fallbacks with their notice, the
// content types, and entries that cannot be unpacked.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "webshell/core/page_server.h"

namespace {

using webshell::PageEntry;

// Compresses each file as the packer does and keeps the bytes alive for the test's table.
struct TestTable {
  // A deque is used rather than a vector because push_back never moves earlier elements. The bytes
  // and path each entry was built from therefore stay in place as more files are added.
  std::deque<std::vector<std::uint8_t>> packed;
  std::deque<std::string> paths;
  std::vector<PageEntry> entries;

  void add(std::string path, const std::string& content) {
    // The buffer starts at the encoder's worst-case size. size goes in as that capacity and comes
    // back as the bytes written, which the resize then keeps.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()));
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
        reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data()));
    out.resize(size);
    packed.push_back(std::move(out));
    paths.push_back(std::move(path));
    entries.push_back({paths.back(), packed.back(), content.size()});
    // The entries are sorted again after each add, because the table is looked up by path in path
    // order.
    std::sort(entries.begin(), entries.end(),
              [](const PageEntry& a, const PageEntry& b) { return a.path < b.path; });
  }
};

// The table holds a main page, a page asked for without its extension, a folder index, a name with
// a space, two assets for content types and an empty file.
TestTable pages_of_the_program() {
  TestTable table;
  table.add("/index.html", "<main page>");
  table.add("/settings.html", "<menu page>");
  table.add("/docs/index.html", "<docs index>");
  table.add("/a b.html", "<spaced>");
  table.add("/assets/app.js", "export {};");
  table.add("/assets/style.css", "body{}");
  table.add("/empty.txt", "");
  return table;
}

// Each case gives the raw request, the path of the entry that must answer, its body, and whether
// exactly one miss notice is expected.
struct Request {
  std::string request;
  std::string served;
  std::string body;
  bool notice;
};

// Names each generated case by its request text in the test output.
void PrintTo(const Request& request, std::ostream* out) {
  *out << '"' << request.request << '"';
}

class Serving : public testing::TestWithParam<Request> {};

TEST_P(Serving, FindsTheEntryAndReportsAMissOnce) {
  const Request& c = GetParam();
  TestTable table = pages_of_the_program();
  std::vector<std::string> notices;
  auto response = webshell::serve_page(table.entries, c.request,
                                       [&](std::string_view n) { notices.emplace_back(n); });
  ASSERT_TRUE(response) << response.error;
  EXPECT_EQ(response.page->path, c.served);
  EXPECT_EQ(response.page->body, c.body);
  if (c.notice) {
    ASSERT_EQ(notices.size(), 1u);
  } else {
    EXPECT_TRUE(notices.empty()) << notices.front();
  }
}

// Traced: "/settings" and "/settings/" miss and are answered by "/settings.html" with a notice.
// "/", "" and a bare query go to the main page with no notice. A query or fragment is cut off
// before lookup, but in "/settings#part?x=1" the "?" lies inside the fragment, which leaves
// "/settings". "%20" and "%2F" decode with no notice, while a bad escape such as "%zz" or a lone
// trailing "%" counts as a miss.
INSTANTIATE_TEST_SUITE_P(
    Paths, Serving,
    testing::Values(Request{"/settings.html", "/settings.html", "<menu page>", false},
                    Request{"/settings", "/settings.html", "<menu page>", true},
                    Request{"/settings/", "/settings.html", "<menu page>", true},
                    Request{"/nowhere", "/index.html", "<main page>", true},
                    Request{"/", "/index.html", "<main page>", false},
                    Request{"", "/index.html", "<main page>", false},
                    Request{"/?x=1", "/index.html", "<main page>", false},
                    Request{"/settings.html?tab=2#top", "/settings.html", "<menu page>", false},
                    Request{"/settings#part?x=1", "/settings.html", "<menu page>", true},
                    Request{"/docs", "/docs/index.html", "<docs index>", true},
                    Request{"/docs/", "/docs/index.html", "<docs index>", true},
                    Request{"/a%20b.html", "/a b.html", "<spaced>", false},
                    Request{"/assets%2Fapp.js", "/assets/app.js", "export {};", false},
                    Request{"/%zz", "/index.html", "<main page>", true},
                    Request{"/index.html%", "/index.html", "<main page>", true},
                    Request{"/empty.txt", "/empty.txt", "", false}));

// The query is cut off before the notice is written, so only "/nowhere" appears in it.
TEST(Serving, NoticeNamesTheRequestedPath) {
  TestTable table = pages_of_the_program();
  std::string notice;
  webshell::serve_page(table.entries, "/nowhere?x=1",
                       [&](std::string_view n) { notice = std::string(n); });
  EXPECT_NE(notice.find("/nowhere"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("x=1"), std::string::npos) << notice;
}

// "/settings" is answered by "/settings.html", so its type comes from the served name and not from
// the request.
TEST(Serving, ContentTypeFollowsTheServedEntry) {
  TestTable table = pages_of_the_program();
  auto ignore = [](std::string_view) {};
  EXPECT_EQ(webshell::serve_page(table.entries, "/settings", ignore).page->content_type,
            "text/html");
  EXPECT_EQ(webshell::serve_page(table.entries, "/assets/app.js", ignore).page->content_type,
            "text/javascript");
  EXPECT_EQ(webshell::serve_page(table.entries, "/assets/style.css", ignore).page->content_type,
            "text/css");
}

// With no "/index.html" a miss has nowhere to fall back to. The error names the decoded path "/no
// where" without its fragment, and the notice still comes once.
TEST(Serving, WithoutAMainPageAMissIsAnErrorNamingThePath) {
  TestTable table;
  table.add("/settings.html", "<menu page>");
  int notices = 0;
  auto response =
      webshell::serve_page(table.entries, "/no%20where#x", [&](std::string_view) { ++notices; });
  ASSERT_FALSE(response);
  EXPECT_NE(response.error.find("/no where"), std::string::npos) << response.error;
  EXPECT_EQ(notices, 1);
}

// An empty table has no main page either, so even "/" fails with an error text.
TEST(Serving, AnEmptyTableServesNothing) {
  auto response = webshell::serve_page({}, "/", [](std::string_view) {});
  EXPECT_FALSE(response);
  EXPECT_FALSE(response.error.empty());
}

// Bytes that will not decompress, or a stated size that is off by one either way, make the entry
// fail, and the error names the path. "/settings.html" is an exact hit, yet it fails rather than
// being replaced by the main page.
TEST(Serving, DamagedOrMisSizedEntriesFailInsteadOfServingGarbage) {
  TestTable table = pages_of_the_program();
  std::vector<PageEntry> entries = table.entries;
  const std::vector<std::uint8_t> garbage = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};
  for (auto& entry : entries) {
    if (entry.path == "/index.html") entry.compressed = garbage;
    if (entry.path == "/settings.html") entry.size -= 1;  // the bytes are longer than stated
    if (entry.path == "/assets/app.js") entry.size += 1;  // the bytes are shorter than stated
  }
  auto ignore = [](std::string_view) {};
  for (const char* path : {"/index.html", "/settings.html", "/assets/app.js"}) {
    auto response = webshell::serve_page(entries, path, ignore);
    EXPECT_FALSE(response) << path;
    EXPECT_NE(response.error.find(path), std::string::npos) << response.error;
  }
}

// Only the extension of the last path part counts: ".gz" is unknown, a ".js" folder does not make
// its file JavaScript, and a name with no extension gets application/octet-stream.
TEST(ContentType, FollowsTheExtensionOfTheFileName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-b781ddc6.js", "text/javascript"},
      {"/assets/functions.css", "text/css"},
      {"/icon.png", "image/png"},
      {"/logo.svg", "image/svg+xml"},
      {"/release.json", "application/json"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/folder.js/README", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(webshell::page_content_type(path), type) << path;
  }
}

// Lookup is exact and case-sensitive: no extension is guessed, no prefix matches, and the empty
// path finds nothing.
TEST(PageTable, FindsOnlyExactPaths) {
  TestTable table = pages_of_the_program();
  ASSERT_NE(webshell::find_page(table.entries, "/docs/index.html"), nullptr);
  EXPECT_EQ(webshell::find_page(table.entries, "/docs/index.html")->path, "/docs/index.html");
  EXPECT_EQ(webshell::find_page(table.entries, "/docs/index.htm"), nullptr);
  EXPECT_EQ(webshell::find_page(table.entries, "/Index.html"), nullptr);
  EXPECT_EQ(webshell::find_page(table.entries, "/zzz"), nullptr);
  EXPECT_EQ(webshell::find_page(table.entries, ""), nullptr);
}

}  // namespace
