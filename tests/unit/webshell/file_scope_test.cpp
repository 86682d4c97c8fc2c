// FileScope on a real folder tree: the built-in patterns, traversal through "..", symbolic
// links and separators, letter case, and the paths that dialogs and drops add.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "webshell/core/file_scope.h"

namespace {

namespace fs = std::filesystem;

// A temporary home with the program's folders in its Documents folder, a folder outside it,
// and links that lead out of the scope:
//   home/Documents/Quillmar/tallyhall/{config/{cache.json,.debug_server},
//                                      timesheets/{2026-12-13.csv, old/2025-01-05.csv}}
//   outside/secret.txt
//   timesheets/escape -> outside, timesheets/leak.csv -> outside/secret.txt,
//   timesheets/dangling -> outside/created-through-link.txt (missing)
class FileScopeTree : public testing::Test {
 protected:
  // Runs before each test, so every test gets a fresh temporary tree; the scope is made last, once
  // the folders and links it is checked against already exist.
  void SetUp() override {
    char name[] = "/tmp/file-scope-XXXXXX";
    // mkdtemp fills in the X's of this buffer in place and returns null on failure; a fatal
    // failure in SetUp skips the test body, so no test runs against a tree that was never made.
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
    documents = root / "home" / "Documents";
    product = documents / "Quillmar" / "tallyhall";
    outside = root / "outside";
    fs::create_directories(product / "config");
    fs::create_directories(product / "timesheets" / "old");
    fs::create_directories(outside);
    touch(product / "config" / "cache.json");
    touch(product / "config" / ".debug_server");
    touch(product / "timesheets" / "2026-12-13.csv");
    touch(product / "timesheets" / "old" / "2025-01-05.csv");
    touch(outside / "secret.txt");
    // The first two links point at targets that exist; the third points at a file that is never
    // made, so a test can show afterwards that no check created it through the link.
    fs::create_directory_symlink(outside, product / "timesheets" / "escape");
    fs::create_symlink(outside / "secret.txt", product / "timesheets" / "leak.csv");
    fs::create_symlink(outside / "created-through-link.txt", product / "timesheets" / "dangling");
    // Only the Documents folder is given, so every path admitted below comes either from the
    // built-in patterns derived from it or from paths a test adds afterwards.
    scope = webshell::make_file_scope(documents.string());
  }
  // remove_all deletes the links themselves and not what they point to; "outside" also lies below
  // root, so one call removes everything.
  void TearDown() override { fs::remove_all(root); }

  // Writes one character so that each touched path is a regular file with content; the temporary
  // stream is closed at the end of the statement.
  static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

  // Joins with a plain "/" as text rather than through fs::path, so "..", ".", doubled slashes and
  // backslashes reach check_file_scope exactly as written.
  std::string at(const std::string& relative) const { return root.string() + "/" + relative; }

  fs::path root, documents, product, outside;
  // The scope the checks use; tests that add picked or dropped paths change this copy only, and
  // the next test gets a new one from SetUp.
  webshell::FileScope scope;
};

// The product folder relative to root: Documents, then the folder between Documents and the
// product folder, then the product folder itself.
constexpr const char* kProduct = "home/Documents/Quillmar/tallyhall";

// One row of a table test: a path below root, and whether check_file_scope must admit it.
struct Case {
  std::string relative;  // below the tree's root
  bool admitted;
};

// The rows show what is admitted: the product folder and its siblings, config and timesheets, and
// the names directly inside these. One level deeper is refused, whether or not the file exists, as
// the rows for old/ show. The folders above, and the names beside the product folder's parent, are
// refused.
TEST_F(FileScopeTree, BuiltInPatternsAdmitOneLevelInsideEachFolder) {
  const std::string p = kProduct;
  const std::vector<Case> cases = {
      {p + "/timesheets/2026-12-13.csv", true},
      {p + "/timesheets/2027-01-03.csv", true},  // not written yet
      {p + "/config/cache.json", true},
      {p + "/config/.debug_server", true},
      {p + "/config/.hidden-new", true},
      {p, true},
      {p + "/config", true},
      {p + "/timesheets", true},
      {p + "/timesheets/", true},
      {p + "/timesheets/old", true},
      {"home/Documents/Quillmar/other-product", true},
      {"home/Documents/Quillmar", false},
      {"home/Documents/Quillmar/", false},
      {"home/Documents", false},
      {"home/Documents/notes.txt", false},
      {p + "/timesheets/old/2025-01-05.csv", false},
      {p + "/timesheets/old/new.csv", false},
      {p + "/config/deeper/new/file", false},
      {"outside/secret.txt", false},
      {"home/quillmar-notes.txt", false},
  };
  // The check returns an answer object, not a bool, so it is converted here; the row's path is
  // streamed on failure so the failing row is named.
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(webshell::check_file_scope(scope, at(c.relative))), c.admitted)
        << c.relative;
  }
  // An absolute path that has nothing to do with the temporary tree.
  EXPECT_FALSE(webshell::check_file_scope(scope, "/etc/passwd"));
}

// Trace of the first row: from timesheets, four ".." climb to tallyhall, then to its parent, then
// to Documents, then to home, giving root/home/outside/secret.txt, which lies beside Documents and
// is refused. The backslash row reads "\" as a separator below Documents and is refused the same
// way. Links are followed, so escape, leak.csv and dangling all land outside and are refused.
TEST_F(FileScopeTree, TraversalAndLinksOutOfTheScopeAreRefused) {
  const std::string p = kProduct;
  const std::vector<Case> cases = {
      {p + "/timesheets/../../../../outside/secret.txt", false},
      {p + "/timesheets/..\\..\\..\\..\\outside\\secret.txt", false},
      {p + "/timesheets/../../..", false},
      {p + "/timesheets/old/../../../../../../../../../etc/passwd", false},
      {p + "/timesheets/escape", false},
      {p + "/timesheets/escape/secret.txt", false},
      {p + "/timesheets/escape/new.txt", false},  // missing file below a linked folder
      {p + "/timesheets/leak.csv", false},
      {p + "/timesheets/dangling", false},  // writing would create the link's target outside
      {p + "/timesheets/old/../2026-12-13.csv", true},
      {p + "/./timesheets/./2026-12-13.csv", true},
      {p + "//timesheets///2026-12-13.csv", true},
  };
  // Each row is checked on its own; checking alone must change nothing on disk.
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(webshell::check_file_scope(scope, at(c.relative))), c.admitted)
        << c.relative;
  }
  // Checking every row created nothing: the dangling link's target is still missing afterwards.
  EXPECT_FALSE(fs::exists(outside / "created-through-link.txt"));
}

TEST_F(FileScopeTree, TheAdmittedPathIsTheOneThatWasChecked) {
  // ".." is taken on the text, so the operation must use the answer's path: through the link
  // the same text would lead to the folder above "outside".
  auto check = webshell::check_file_scope(
      scope, at(std::string(kProduct) + "/timesheets/escape/../2026-12-13.csv"));
  // The refusal text is printed if the check unexpectedly refuses.
  ASSERT_TRUE(check) << check.refusal;
  // The answer's path is the resolved one, product/timesheets/2026-12-13.csv, and not the text
  // that was passed in.
  EXPECT_EQ(*check.path, (product / "timesheets" / "2026-12-13.csv").string());

  // The backslashes below Documents are read as separators, and the answer gives the path back
  // with "/".
  auto mixed =
      webshell::check_file_scope(scope, at(std::string(kProduct) + "\\timesheets\\2026-12-13.csv"));
  ASSERT_TRUE(mixed) << mixed.refusal;
  EXPECT_EQ(*mixed.path, (product / "timesheets" / "2026-12-13.csv").string());
}

// Letters compare as the file system compares them: on Linux "documents" is another folder
// than "Documents", and one that a recursive create-folder would make.
TEST_F(FileScopeTree, LettersCompareAsTheFileSystemDoes) {
  // These folders exist on disk, so the refusals below come from how names compare and not from a
  // missing folder.
  fs::create_directories(root / "home" / "documents" / "Quillmar");
  fs::create_directories(root / "HOME" / "Documents" / "Quillmar");
  // "config" is admitted while "Config" is refused, so a name that differs only in letter case
  // counts as a different folder here.
  const std::vector<Case> cases = {
      {"home/documents/Quillmar/x.txt", false},
      {"HOME/Documents/Quillmar/new.txt", false},
      {"home/Documents/QUILLMAR/TallyHall/TIMESHEETS/2026-12-13.csv", false},
      {"home/Documents/Quillmar/tallyhall/config/Cache.JSON", true},  // a name of its own
      {"home/Documents/Quillmar/tallyhall/Config/cache.json", false},
      {"home/Documents/Quillmar/x.txt", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(webshell::check_file_scope(scope, at(c.relative))), c.admitted)
        << c.relative;
  }
}

TEST_F(FileScopeTree, RelativePathsStartAtTheCurrentFolder) {
  // The working folder is shared by the whole process, so it is restored before any expectation is
  // checked.
  auto previous = fs::current_path();
  fs::current_path(product);
  bool inside = static_cast<bool>(webshell::check_file_scope(scope, "config/cache.json"));
  // From the product folder, "../tallyhall" is the product folder itself and is admitted, while
  // "../../notes.txt" names Documents/notes.txt, which the first table refuses.
  bool above = static_cast<bool>(webshell::check_file_scope(scope, "../tallyhall"));
  bool outside_of_it = static_cast<bool>(webshell::check_file_scope(scope, "../../notes.txt"));
  fs::current_path(previous);
  EXPECT_TRUE(inside);
  EXPECT_TRUE(above);
  EXPECT_FALSE(outside_of_it);
}

TEST_F(FileScopeTree, UnreadablePathsAreRefusedWithTheirName) {
  // The rows are an empty path, an unreadable name, a name with a NUL inside it, and a path that
  // runs on through a regular file. std::string(1, '\0') is needed because a string literal would
  // end at the NUL.
  const std::string p = at(kProduct);
  for (const std::string& bad : {std::string(), p + "/timesheets/\xff\xfe.csv",
                                 p + "/timesheets/a" + std::string(1, '\0') + "b.csv",
                                 p + "/timesheets/2026-12-13.csv/inside-a-file"}) {
    auto check = webshell::check_file_scope(scope, bad);
    EXPECT_FALSE(check) << bad;
    // Every refusal carries a reason, whatever made the path unreadable.
    EXPECT_FALSE(check.refusal.empty());
  }
  auto refused = webshell::check_file_scope(scope, at("outside/secret.txt"));
  // The reason quotes the path exactly as it was passed in.
  EXPECT_NE(refused.refusal.find(at("outside/secret.txt")), std::string::npos) << refused.refusal;
}

TEST_F(FileScopeTree, ALinkedDocumentsFolderStillAdmitsItsFolders) {
  // The scope below is made from the link's path instead of the real Documents folder.
  fs::create_directory_symlink(documents, root / "docs-link");
  auto linked = webshell::make_file_scope((root / "docs-link").string());
  // A path through the link is admitted.
  EXPECT_TRUE(
      webshell::check_file_scope(linked, at("docs-link/Quillmar/tallyhall/config/cache.json")));
  // The real path of the same file is admitted as well.
  EXPECT_TRUE(webshell::check_file_scope(linked, (product / "config" / "cache.json").string()));
  // The folder between the link and the product folder is still refused, as it is for the real
  // folder.
  EXPECT_FALSE(webshell::check_file_scope(linked, at("docs-link/Quillmar")));
}

TEST_F(FileScopeTree, WildcardsInTheDocumentsFolderNameAreOrdinaryCharacters) {
  // "MyOtherDocs" would match "My*Docs" if "*" were read as a wildcard; it must stay refused.
  fs::create_directories(root / "My*Docs");
  fs::create_directories(root / "MyOtherDocs");
  auto starred = webshell::make_file_scope((root / "My*Docs").string());
  EXPECT_TRUE(webshell::check_file_scope(starred, at("My*Docs/Quillmar/tallyhall")));
  EXPECT_FALSE(webshell::check_file_scope(starred, at("MyOtherDocs/Quillmar/tallyhall")));
}

// A home folder whose name holds a backslash: that "\\" is part of the Documents folder's own
// path and stays one name; only the part of a page's path below the Documents folder is read
// with either separator. Read as a separator, it would name a made-up tree beside the home.
class BackslashHome : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/file-scope-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
    // On Linux a backslash is an ordinary character, so "h back\\slash" is a single folder name.
    documents = root / "h back\\slash" / "Documents";
    product = documents / "Quillmar" / "tallyhall";
    fs::create_directories(product / "config");
    fs::create_directories(product / "timesheets");
    std::ofstream(product / "config" / "cache.json") << "{}";
    scope = webshell::make_file_scope(documents.string());
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root, documents, product;
  webshell::FileScope scope;
};

TEST_F(BackslashHome, OnlyThePartBelowTheDocumentsFolderIsReadWithEitherSeparator) {
  const std::string docs = documents.string();
  // The tree the home's backslash would name if it were read as a separator; nothing in it is ever
  // made.
  const std::string made_up = (root / "h back" / "slash" / "Documents").string();
  struct PathCase {
    std::string path;
    std::optional<fs::path> resolved;  // nothing: refused
  };
  const std::vector<PathCase> cases = {
      {docs + "/Quillmar/tallyhall/config/cache.json", product / "config" / "cache.json"},
      {docs + "/Quillmar/tallyhall/timesheets/2024-06-16_x.qmrk",
       product / "timesheets" / "2024-06-16_x.qmrk"},
      {docs + "\\Quillmar\\tallyhall\\timesheets\\new.qmrk", product / "timesheets" / "new.qmrk"},
      {docs + "/Quillmar/tallyhall", product},
      // The backslash of the home folder's name read as a separator: another tree.
      {made_up + "/Quillmar/tallyhall/config/cache.json", std::nullopt},
      {made_up + "/Quillmar/tallyhall/timesheets", std::nullopt},
      // Text that merely begins like the Documents folder is not inside it.
      {docs + "2/Quillmar/tallyhall/config/cache.json", std::nullopt},
      {docs + "/Quillmar/tallyhall/timesheets/..\\..\\..\\..\\notes.txt", std::nullopt},
  };
  // The check is expected to give the listed resolved path or, for rows without one, no path at
  // all.
  for (const auto& c : cases) {
    auto check = webshell::check_file_scope(scope, c.path);
    // Comparing the whole optional tests the refusal and the resolved path in one expectation.
    EXPECT_EQ(check.path, c.resolved ? std::optional(c.resolved->string()) : std::nullopt)
        << c.path << ": " << check.refusal;
  }
  // No row made the made-up tree beside the home.
  EXPECT_FALSE(fs::exists(root / "h back"));
}

TEST_F(BackslashHome, ALinkedDocumentsFolderAdmitsItsCanonicalPath) {
  fs::create_directory_symlink(documents, root / "docs-link");
  // The scope comes from the link, yet each path in the loop must be admitted, including the
  // canonical paths and the missing file a.qmrk.
  auto linked = webshell::make_file_scope((root / "docs-link").string());
  for (const fs::path& path :
       {root / "docs-link" / "Quillmar" / "tallyhall" / "config", product / "config" / "cache.json",
        product / "timesheets" / "a.qmrk"}) {
    auto check = webshell::check_file_scope(linked, path.string());
    EXPECT_TRUE(check) << path << ": " << check.refusal;
  }
}

TEST_F(BackslashHome, PickedPathsMayHoldTheDocumentsFoldersBackslashOnly) {
  // Both files exist: one whose name holds a backslash, and b.qmrk inside a real folder named a.
  std::ofstream(documents / "picked.qmrk") << "x";
  std::ofstream(documents / "a\\b.qmrk") << "x";
  fs::create_directories(documents / "a");
  std::ofstream(documents / "a" / "b.qmrk") << "x";
  webshell::add_picked_file(scope, (documents / "picked.qmrk").string());
  // The name with the backslash is added as a single picked file.
  webshell::add_picked_file(scope, (documents / "a\\b.qmrk").string());
  EXPECT_TRUE(webshell::check_file_scope(scope, (documents / "picked.qmrk").string()));
  // Below the Documents folder a page reads "\\" as a separator: "a\\b.qmrk" would be "a/b.qmrk".
  EXPECT_FALSE(webshell::check_file_scope(scope, (documents / "a" / "b.qmrk").string()));
}

TEST(FileScope, WithoutADocumentsFolderOnlyAddedPathsAreAdmitted) {
  auto scope = webshell::make_file_scope(std::nullopt);
  // Without a Documents folder there are no built-in patterns at all.
  EXPECT_TRUE(scope.patterns.empty());
  // With no patterns, a path shaped like the product's config file is refused.
  EXPECT_FALSE(webshell::check_file_scope(scope, "/Quillmar/tallyhall/config/cache.json"));
  webshell::add_picked_file(scope, "/tmp/picked-without-documents.csv");
  // A picked file alone is admitted, even in a scope with no patterns.
  EXPECT_TRUE(webshell::check_file_scope(scope, "/tmp/picked-without-documents.csv"));
}

TEST_F(FileScopeTree, PickedFilesAreAdmittedForTheLifeOfTheScope) {
  const std::string secret = (outside / "secret.txt").string();
  // Before it is picked, the file outside the tree is refused like any other.
  EXPECT_FALSE(webshell::check_file_scope(scope, secret));
  webshell::add_picked_file(scope, secret);
  EXPECT_TRUE(webshell::check_file_scope(scope, secret));
  // Text with ".." that resolves to the picked file is admitted too.
  EXPECT_TRUE(webshell::check_file_scope(scope, at("outside/../outside/secret.txt")));
  // Picking one file admits neither its siblings nor anything below it.
  EXPECT_FALSE(webshell::check_file_scope(scope, (outside / "other.txt").string()));
  EXPECT_FALSE(webshell::check_file_scope(scope, secret + "/x"));

  // A save dialog's answer need not exist yet.
  webshell::add_picked_file(scope, (outside / "saved-here.csv").string());
  // The picked path is admitted even though the file does not exist yet.
  EXPECT_TRUE(webshell::check_file_scope(scope, (outside / "saved-here.csv").string()));

  // A file picked through a link is admitted under its real path as well.
  webshell::add_picked_file(scope, at(std::string(kProduct) + "/timesheets/leak.csv"));
  // The picked path is admitted when checked through the link.
  EXPECT_TRUE(
      webshell::check_file_scope(scope, at(std::string(kProduct) + "/timesheets/leak.csv")));

  // "\" is part of a name on this system: picking "a\b.csv" must not admit "a/b.csv".
  fs::create_directories(outside / "a");
  touch(outside / "a" / "b.csv");
  touch(outside / "a\\b.csv");
  webshell::add_picked_file(scope, (outside / "a\\b.csv").string());
  // Picking the name with the backslash leaves the real a/b.csv refused.
  EXPECT_FALSE(webshell::check_file_scope(scope, (outside / "a" / "b.csv").string()));

  // The next start begins with the built-in patterns again.
  EXPECT_FALSE(webshell::check_file_scope(webshell::make_file_scope(documents.string()), secret));
}

TEST_F(FileScopeTree, PickedFoldersAdmitTheirEntriesToTheRequestedDepth) {
  fs::create_directories(outside / "picked" / "sub");
  fs::create_directories(outside / "picked-twin");
  touch(outside / "picked" / "a.csv");
  touch(outside / "picked" / "sub" / "b.csv");
  touch(outside / "picked-twin" / "c.csv");
  const std::string picked = (outside / "picked").string();

  // Each variant starts from its own copy of the fixture's scope, so the flat and deep additions
  // do not mix.
  auto flat = scope;
  webshell::add_picked_folder(flat, picked, false);
  // Without recursion, the folder and its direct entries are admitted, including the folder sub,
  // but not what lies inside sub.
  EXPECT_TRUE(webshell::check_file_scope(flat, picked));
  EXPECT_TRUE(webshell::check_file_scope(flat, picked + "/a.csv"));
  EXPECT_TRUE(webshell::check_file_scope(flat, picked + "/sub"));
  EXPECT_FALSE(webshell::check_file_scope(flat, picked + "/sub/b.csv"));
  // A folder whose name only begins with the picked one is refused.
  EXPECT_FALSE(webshell::check_file_scope(flat, (outside / "picked-twin" / "c.csv").string()));
  EXPECT_FALSE(webshell::check_file_scope(flat, (outside / "secret.txt").string()));

  auto deep = scope;
  webshell::add_picked_folder(deep, picked, true);
  // With recursion, entries at any depth are admitted, including paths that do not exist yet.
  EXPECT_TRUE(webshell::check_file_scope(deep, picked + "/sub/b.csv"));
  EXPECT_TRUE(webshell::check_file_scope(deep, picked + "/sub/new/deeper.csv"));
  // ".." out of the picked folder is refused.
  EXPECT_FALSE(webshell::check_file_scope(deep, picked + "/../secret.txt"));
  EXPECT_FALSE(webshell::check_file_scope(deep, (outside / "picked-twin" / "c.csv").string()));
}

TEST_F(FileScopeTree, DroppedFoldersBringTheirDirectEntriesAndDroppedFilesThemselves) {
  fs::create_directories(outside / "dropped" / "sub");
  touch(outside / "dropped" / "a.csv");
  touch(outside / "dropped" / "sub" / "b.csv");
  touch(outside / "loose.csv");
  // A dropped folder admits its direct entries but not those of its subfolders.
  webshell::add_dropped_path(scope, (outside / "dropped").string());
  // A dropped file admits itself and nothing below it.
  webshell::add_dropped_path(scope, (outside / "loose.csv").string());
  EXPECT_TRUE(webshell::check_file_scope(scope, (outside / "dropped" / "a.csv").string()));
  EXPECT_FALSE(webshell::check_file_scope(scope, (outside / "dropped" / "sub" / "b.csv").string()));
  EXPECT_TRUE(webshell::check_file_scope(scope, (outside / "loose.csv").string()));
  EXPECT_FALSE(webshell::check_file_scope(scope, (outside / "loose.csv" / "x").string()));
  EXPECT_FALSE(webshell::check_file_scope(scope, (outside / "secret.txt").string()));
}

}  // namespace
