// Installing an update on this platform: the package is the program's own executable. It is
// downloaded into a new file beside the program, renamed over the program file once its
// signature has verified, and the new program is started in place of the running one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace shell {

// The file of the running program, or nothing when the system cannot tell.
std::optional<std::filesystem::path> running_program_file();

// Why this user cannot replace the program file, or an empty text when they can: it must be a
// regular file that they own and may write, in a folder that they may write. A program that
// the system's package manager installed fails this, and is updated by that manager instead.
std::string why_not_replaceable(const std::filesystem::path& program);

// A new, private file beside the program that the package is downloaded into, named as the
// program's own temporary files are (webshell::own_temporary_prefix, purpose "update") and
// locked while it is open. It is removed when this ends, unless install_package has renamed it
// over the program file.
struct StagedPackage {
  std::filesystem::path path;
  int fd = -1;
  bool installed = false;

  StagedPackage() = default;
  StagedPackage(const StagedPackage&) = delete;
  StagedPackage& operator=(const StagedPackage&) = delete;
  ~StagedPackage();
};

// Creates the staged file; gives the failure's text or an empty one.
std::string stage_package(const std::filesystem::path& program, StagedPackage& staged);

// Removes the staged files beside the program that downloads killed part-way left, and
// nothing else: only names of the staged form, and only files that no running download holds.
void remove_stale_staged_packages(const std::filesystem::path& program);

// Appends bytes to the staged file; false when they cannot be written.
bool write_staged(StagedPackage& staged, std::string_view bytes);

// Gives the staged file the program file's permissions, writes it to disk and renames it over
// the program file in one step, so that the program file is at every moment either the old
// program or the new one. Gives the failure's text or an empty one.
std::string install_package(StagedPackage& staged, const std::filesystem::path& program);

// Starts the program file anew with this process's arguments and environment. Gives the
// failure's text, or an empty one when the new program has started.
std::string start_program_again(const std::filesystem::path& program);

}  // namespace shell
