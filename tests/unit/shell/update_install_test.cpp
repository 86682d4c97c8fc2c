// Installing a package over the program file: staged beside it, renamed into place with the
// program's permissions, and removed when it is not installed; which program files may be
// replaced; which addresses a download may use.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "../timesheet/test_folder.h"
#include "shell/https_fetch.h"
#include "shell/update_install.h"

namespace shell {
namespace {

using timesheet::testing::read_bytes;
using timesheet::testing::TestFolder;
using timesheet::testing::write_bytes;

// Writes a program file holding "old program". chmod sets the mode as given, unaffected by the
// umask, so bits such as those in 06755 stay.
std::filesystem::path program_in(const TestFolder& folder, mode_t mode) {
  std::filesystem::path program = folder.file("tallyhall");
  write_bytes(program, "old program");
  chmod(program.c_str(), mode);
  return program;
}

TEST(UpdateInstall, ThePackageReplacesTheProgramWithItsPermissionsAndNothingElseStays) {
  TestFolder folder;
  auto program = program_in(folder, 0750);
  {
    StagedPackage staged;
    ASSERT_EQ(stage_package(program, staged), "");
    // The staged file sits in the program's own folder, where a rename can put it in the program's
    // place.
    EXPECT_EQ(staged.path.parent_path(), program.parent_path());
    // Private while it is being written.
    struct stat st {};
    ASSERT_EQ(stat(staged.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(write_staged(staged, "new "));
    ASSERT_TRUE(write_staged(staged, "program"));
    EXPECT_EQ(read_bytes(program), "old program");
    ASSERT_EQ(install_package(staged, program), "");
  }
  EXPECT_EQ(read_bytes(program), "new program");
  struct stat st {};
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  // The 07777 mask keeps the set-user, set-group and sticky bits, so any extra bit fails the test.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"tallyhall"});
}

TEST(UpdateInstall, APackageThatIsNotInstalledIsRemoved) {
  TestFolder folder;
  auto program = program_in(folder, 0755);
  {
    StagedPackage staged;
    ASSERT_EQ(stage_package(program, staged), "");
    ASSERT_TRUE(write_staged(staged, "half a progr"));
    // While staged lives, its file sits beside the program; once it goes out of scope without
    // being installed, the file is removed and the program is kept.
    EXPECT_EQ(folder.names().size(), 2u);
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"tallyhall"});
  EXPECT_EQ(read_bytes(program), "old program");
}

// A download killed part-way leaves its staged file; the next check removes it, and only it:
// a download that still runs keeps its file, and the user's own files stay whatever their names.
TEST(UpdateInstall, OnlyStagedFilesThatNoDownloadHoldsAreRemoved) {
  TestFolder folder;
  auto program = program_in(folder, 0755);
  // A leftover file named the way a download's staged file is named, as the check at the end
  // shows.
  write_bytes(folder.file(".tallyhall.tallyhall-update-Ab3dE9"), "half a program");
  // Names close to the staged pattern that must stay: the same prefix with another ending, another
  // program's prefix, and plain backups.
  const std::vector<std::string> kept = {".tallyhall.update-backup", ".tallyhall.backup",
                                         ".tallyhall.old123", ".tallyhall.tallyhall-update-mine",
                                         ".other.tallyhall-update-Ab3dE9"};
  for (const std::string& name : kept) write_bytes(folder.file(name), "the user's");
  // This staged file belongs to a download still in progress, so it must survive the cleanup.
  StagedPackage running;
  ASSERT_EQ(stage_package(program, running), "");
  ASSERT_TRUE(write_staged(running, "a download that still runs"));

  remove_stale_staged_packages(program);
  std::vector<std::string> names = folder.names();
  // Sorting both lists makes the comparison independent of the order in which names() returns
  // them.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  expected.push_back(running.path.filename().string());
  expected.push_back("tallyhall");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(running.path.filename().string().starts_with(".tallyhall.tallyhall-update-"));
}

TEST(UpdateInstall, NeverGivesTheNewProgramSetUserOrSetGroup) {
  TestFolder folder;
  auto program = program_in(folder, 06755);
  StagedPackage staged;
  ASSERT_EQ(stage_package(program, staged), "");
  ASSERT_EQ(install_package(staged, program), "");
  struct stat st {};
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  // 06755 adds set-user and set-group bits to 0755; after the install only 0755 remains.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(UpdateInstall, OnlyARegularFileOfTheUserCanBeReplaced) {
  TestFolder folder;
  auto program = program_in(folder, 0755);
  EXPECT_EQ(why_not_replaceable(program), "");
  EXPECT_NE(why_not_replaceable(folder.file("missing")).find("No such file"), std::string::npos);
  EXPECT_NE(why_not_replaceable(folder.path).find("is not a regular file"), std::string::npos);
  // Root passes permission checks, so only ownership can tell the file apart; without root, the
  // folder's and the file's permission bits are tested instead.
  if (geteuid() == 0) {
    // Root may write anything: what tells a package manager's file is its owner.
    ASSERT_EQ(chown(program.c_str(), 65534, 65534), 0);
    EXPECT_NE(why_not_replaceable(program).find("belongs to another user"), std::string::npos);
  } else {
    // A folder without write permission allows no staged file to be made beside the program.
    chmod(folder.path.c_str(), 0555);
    EXPECT_NE(why_not_replaceable(program).find("no file can be made in"), std::string::npos);
    // The folder's write bit is restored, so the next check fails only on the file's own mode.
    chmod(folder.path.c_str(), 0755);
    chmod(program.c_str(), 0555);
    EXPECT_NE(why_not_replaceable(program).find("cannot be written"), std::string::npos);
  }
}

TEST(HttpsAddress, OnlyHttpsWithAHostIsADownloadAddress) {
  struct Case {
    const char* url;
    bool https;
    bool extras;
  };
  const Case cases[] = {
      {"https://releases.example/tallyhall-client/release.json", true, false},
      {"https://127.0.0.1:8443/p", true, false},
      {"https://[::1]:8443/p", true, false},
      {"HTTPS://releases.example/p", true, false},
      {"https://user@releases.example/p", true, true},
      {"https://releases.example/p?x=1", true, true},
      {"https://releases.example/p#top", true, true},
      {"http://releases.example/p", false, false},
      {"file:///usr/bin/tallyhall", false, false},
      {"ftp://releases.example/p", false, false},
      {"releases.example/p", false, false},
      {"https://", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    HttpsAddress address = read_https_address(c.url);
    EXPECT_EQ(address.error.empty(), c.https) << c.url << " -> " << address.error;
    // has_extras is only checked for addresses that were accepted.
    if (c.https) {
      EXPECT_EQ(address.has_extras, c.extras) << c.url;
    }
  }
}

}  // namespace
}  // namespace shell
