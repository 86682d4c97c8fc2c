// Path texts for the page interface (POSIX rules, "/" separator): split, join, normalise,
// resolve, folder name, extension, base name. Plain text work; nothing here touches the disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// The components of a path between its "/" separators, without empty ones.
std::vector<std::string> split_path(std::string_view path);

std::string normalize_path(const std::string& path);
std::string join_paths(const std::vector<std::string>& parts);
// Resolves from right to left until a part is absolute, then against `cwd`.
std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd);
std::string path_dirname(const std::string& path);
std::string path_extname(const std::string& path);
std::string path_basename(const std::string& path, const std::string& ext);
bool path_is_absolute(const std::string& path);

}  // namespace webshell
