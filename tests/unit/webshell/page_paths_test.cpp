// The page interface's path texts, which pages use to build and take apart file paths.
#include "webshell/core/page_paths.h"

#include <gtest/gtest.h>

namespace webshell {
namespace {

// Traced: "/a//b/./c/../d" loses the doubled separator and the ".", and "c/.." cancels out, giving
// "/a/b/d". A ".." above the start stays on a relative path but is dropped at the root. An empty
// path becomes ".", and a trailing separator is kept.
TEST(PagePaths, NormalizeResolvesDotsAndRepeatedSeparators) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/a//b/./c/../d", "/a/b/d"}, {"a/../../b", "../b"}, {"/../x", "/x"}, {"", "."}, {"./", "./"},
      {"/a/b/", "/a/b/"},           {"a/..", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
}

// Empty parts are skipped and the joined text is normalized. Resolving restarts at the last
// absolute part and uses the working folder only when no part is absolute. It also drops a
// trailing separator.
TEST(PagePaths, JoinAndResolve) {
  EXPECT_EQ(join_paths({"/docs/", "Quillmar", "tallyhall/config", "cache.json"}),
            "/docs/Quillmar/tallyhall/config/cache.json");
  EXPECT_EQ(join_paths({"a", "", "../b"}), "b");
  EXPECT_EQ(join_paths({}), ".");
  EXPECT_EQ(resolve_paths({"x", "/root", "y/../z"}, "/cwd"), "/root/z");
  EXPECT_EQ(resolve_paths({"x/"}, "/cwd"), "/cwd/x");
  EXPECT_EQ(resolve_paths({}, "/cwd"), "/cwd");
}

// A trailing separator is ignored, a leading dot does not start an extension, and only the last
// dot counts.
TEST(PagePaths, PartsOfAPath) {
  struct Case {
    const char* path;
    const char* dirname;
    const char* basename;
    const char* extname;
  };
  const Case cases[] = {
      {"/docs/t/week.qmrk", "/docs/t", "week.qmrk", ".qmrk"},
      {"/docs/t/", "/docs", "t", ""},
      {"week", ".", "week", ""},
      {"/.debug_server", "/", ".debug_server", ""},
      {"/", "/", "", ""},
      {"a.b.c", ".", "a.b.c", ".c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(path_basename(c.path, ""), c.basename) << c.path;
    EXPECT_EQ(path_extname(c.path), c.extname) << c.path;
  }
  EXPECT_EQ(path_basename("/t/week.qmrk", ".qmrk"), "week");
  EXPECT_EQ(path_basename("/t/.qmrk", ".qmrk"), ".qmrk");  // never empties the name
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
  EXPECT_FALSE(path_is_absolute(""));
}

}  // namespace
}  // namespace webshell
