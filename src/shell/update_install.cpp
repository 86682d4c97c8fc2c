#include "shell/update_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "shell/own_command_line.h"

extern char** environ;

namespace shell {
namespace {

std::string system_error_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

std::optional<std::filesystem::path> running_program_file() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return std::nullopt;
  return program;
}

std::string why_not_replaceable(const std::filesystem::path& program) {
  struct stat st {};
  if (stat(program.c_str(), &st) != 0) return system_error_text(program.string());
  if (!S_ISREG(st.st_mode)) return program.string() + " is not a regular file";
  if (st.st_uid != geteuid()) return program.string() + " belongs to another user";
  if (access(program.c_str(), W_OK) != 0)
    return system_error_text(program.string() + " cannot be written");
  std::filesystem::path folder = program.parent_path();
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return system_error_text("no file can be made in " + folder.string());
  return {};
}

StagedPackage::~StagedPackage() {
  if (fd >= 0) close(fd);
  if (!installed && !path.empty()) unlink(path.c_str());
}

std::string stage_package(const std::filesystem::path& program, StagedPackage& staged) {
  // Appended to "." rather than "." + ...: GCC 12 at -O3 warns (-Wrestrict, a false positive)
  // on operator+(const char*, std::string&&).
  std::string hidden = ".";
  hidden += program.filename().string();
  hidden += ".update-XXXXXX";
  std::string name = (program.parent_path() / hidden).string();
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return system_error_text("no file can be made beside " + program.string());
  staged.path = name;
  staged.fd = fd;
  return {};
}

bool write_staged(StagedPackage& staged, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(staged.fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string install_package(StagedPackage& staged, const std::filesystem::path& program) {
  struct stat st {};
  if (stat(program.c_str(), &st) != 0) return system_error_text(program.string());
  // The program's permission bits, without set-user or set-group: a download never gets more.
  if (fchmod(staged.fd, st.st_mode & 0777) != 0)
    return system_error_text("the permissions of " + staged.path.string() + " cannot be set");
  if (fsync(staged.fd) != 0) return system_error_text(staged.path.string() + " cannot be written");
  close(staged.fd);
  staged.fd = -1;
  if (rename(staged.path.c_str(), program.c_str()) != 0)
    return system_error_text(program.string() + " cannot be replaced");
  staged.installed = true;
  // The rename itself reaches the disk with its folder.
  int folder = open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return {};
}

std::string start_program_again(const std::filesystem::path& program) {
  std::vector<std::string> args = own_command_line();
  args[0] = program.string();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return program.string() + " cannot be started: " + std::strerror(rc);
  return {};
}

}  // namespace shell
