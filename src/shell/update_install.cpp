/*
 * Replaces the running executable with a downloaded one. It finds the program's file, checks that
 * this user may replace it, creates a staged file beside it to receive the download, and renames
 * that file over the program once it is filled. StagedPackage carries the staged path and
 * descriptor through stage_package, write_staged and install_package, and its destructor removes
 * the file unless the rename happened. start_program_again then spawns the installed file.
 */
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
#include "webshell/core/file_replacement.h"

extern char** environ;

namespace shell {
namespace {

// Reads errno when it is called, so it must come straight after the failing call, before anything
// else can change errno.
std::string system_error_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The staged file's name: the program's own temporary-file form with the purpose "update",
// ".tallyhall.tallyhall-update-XXXXXX" beside a program file named "tallyhall".
std::string staged_package_prefix(const std::filesystem::path& program) {
  return webshell::own_temporary_prefix(program.filename().string(), "update");
}

}  // namespace

std::optional<std::filesystem::path> running_program_file() {
  std::error_code ec;
  // /proc/self/exe links to this process's executable; an error or an empty target gives no path.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return std::nullopt;
  return program;
}

std::string why_not_replaceable(const std::filesystem::path& program) {
  struct stat st {};
  if (stat(program.c_str(), &st) != 0) return system_error_text(program.string());
  if (!S_ISREG(st.st_mode)) return program.string() + " is not a regular file";
  // Compared with the effective user id, the one whose rights decide the later writes and the
  // rename.
  if (st.st_uid != geteuid()) return program.string() + " belongs to another user";
  if (access(program.c_str(), W_OK) != 0)
    return system_error_text(program.string() + " cannot be written");
  std::filesystem::path folder = program.parent_path();
  // Creating the staged file and renaming it need write and search permission on the folder, not
  // only write permission on the program file.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return system_error_text("no file can be made in " + folder.string());
  return {};
}

StagedPackage::~StagedPackage() {
  if (fd >= 0) close(fd);
  if (!installed && !path.empty()) unlink(path.c_str());
}

std::string stage_package(const std::filesystem::path& program, StagedPackage& staged) {
  webshell::OwnTemporary made;
  if (int error = webshell::create_own_temporary(program.parent_path().string(),
                                                 staged_package_prefix(program), made)) {
    // create_own_temporary gives its error number rather than setting errno, so it is put into
    // errno for system_error_text.
    errno = error;
    return system_error_text("no file can be made beside " + program.string());
  }
  staged.path = made.path;
  staged.fd = made.fd;
  return {};
}

void remove_stale_staged_packages(const std::filesystem::path& program) {
  webshell::remove_stale_own_temporaries(program.parent_path().string(),
                                         staged_package_prefix(program));
}

bool write_staged(StagedPackage& staged, std::string_view bytes) {
  return webshell::write_all(staged.fd, bytes) == 0;
}

std::string install_package(StagedPackage& staged, const std::filesystem::path& program) {
  struct stat st {};
  if (stat(program.c_str(), &st) != 0) return system_error_text(program.string());
  // The program's permission bits, without set-user or set-group: a download never gets more.
  if (fchmod(staged.fd, st.st_mode & 0777) != 0)
    return system_error_text("the permissions of " + staged.path.string() + " cannot be set");
  // The bytes reach the disk before the rename, so a crash cannot leave the program's name on a
  // file whose content is not yet written.
  if (fsync(staged.fd) != 0) return system_error_text(staged.path.string() + " cannot be written");
  // Renamed while still open, and so locked: another start's clean-up never takes the file
  // while it waits under its staged name.
  if (rename(staged.path.c_str(), program.c_str()) != 0)
    return system_error_text(program.string() + " cannot be replaced");
  // After the rename the staged name no longer exists. Marking the package installed keeps the
  // destructor from unlinking that name, and fd -1 keeps it from closing the descriptor again.
  staged.installed = true;
  close(staged.fd);
  staged.fd = -1;
  // The rename itself reaches the disk with its folder.
  int folder = open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure to open or sync the folder still gives success, since the program file has already
  // been replaced.
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return {};
}

std::string start_program_again(const std::filesystem::path& program) {
  std::vector<std::string> args = own_command_line();
  // The new program starts under its file's path in place of this process's first argument; the
  // remaining arguments are unchanged.
  args[0] = program.string();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn gives its error as the return value rather than in errno, hence strerror(rc); the
  // child is not waited for.
  int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return program.string() + " cannot be started: " + std::strerror(rc);
  return {};
}

}  // namespace shell
