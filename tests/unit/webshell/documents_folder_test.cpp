// The Documents folder as the program finds it from the environment, each case in a fresh
// process with its own HOME and XDG configuration.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs the probe with exactly these environment entries and gives its two lines.
std::pair<std::string, std::string> run_probe(const std::vector<std::string>& environment) {
  // The child's stdout goes into the pipe; the child closes the read end.
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Only the given entries form the environment, so no inherited variable reaches the probe.
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  // DOCUMENTS_FOLDER_PROBE is the probe's path; posix_spawn does no PATH search, and argv needs a
  // writable char array.
  char program[] = DOCUMENTS_FOLDER_PROBE;
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its copy of the write end, or read would never see end of file.
  close(out[1]);
  std::string text;
  std::array<char, 512> buffer;
  ssize_t n;
  while ((n = read(out[0], buffer.data(), buffer.size())) > 0) text.append(buffer.data(), n);
  close(out[0]);
  // A spawn that failed returns an empty pair once the pipe is drained.
  if (spawned != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // When there is no second newline, find gives npos and substr takes the rest of the text.
  auto newline = text.find('\n');
  if (newline == std::string::npos) return {};
  return {text.substr(0, newline),
          text.substr(newline + 1, text.find('\n', newline + 1) - newline - 1)};
}

class DocumentsFolder : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own HOME with an empty .config, removed in TearDown.
    char name[] = "/tmp/documents-folder-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    home = name;
    fs::create_directories(home / ".config");
  }
  void TearDown() override { fs::remove_all(home); }

  // Writes a user-dirs.dirs holding only this line.
  void user_dirs(const std::string& documents_line) {
    std::ofstream(home / ".config" / "user-dirs.dirs") << documents_line << "\n";
  }
  std::vector<std::string> environment() const {
    return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()};
  }

  fs::path home;
};

TEST_F(DocumentsFolder, FollowsTheXdgUserFolders) {
  user_dirs("XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"");
  auto [plain, with] = run_probe(environment());
  EXPECT_EQ(plain, home.string() + "/Papiere");
  EXPECT_EQ(with, home.string() + "/Papiere/");
}

TEST_F(DocumentsFolder, FallsBackToDocumentsInHome) {
  auto [plain, with] = run_probe(environment());
  EXPECT_EQ(plain, home.string() + "/Documents");
  EXPECT_EQ(with, home.string() + "/Documents/");
}

// A Documents entry equal to HOME itself counts as unset, so the probe falls back to
// HOME/Documents.
TEST_F(DocumentsFolder, AFolderSetToHomeMeansNoneAndFallsBack) {
  user_dirs("XDG_DOCUMENTS_DIR=\"$HOME/\"");
  auto [plain, with] = run_probe(environment());
  EXPECT_EQ(plain, home.string() + "/Documents");
}

// HOME ending in a separator still gives a single separator before Documents.
TEST_F(DocumentsFolder, ATrailingSeparatorInHomeIsNotDoubled) {
  auto [plain, with] =
      run_probe({"HOME=" + home.string() + "/", "XDG_CONFIG_HOME=" + (home / ".config").string()});
  EXPECT_EQ(plain, home.string() + "/Documents");
  EXPECT_EQ(with, home.string() + "/Documents/");
}

}  // namespace
