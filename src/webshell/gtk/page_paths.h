// Path texts for the page interface (POSIX rules, "/" separator): join, normalise, resolve,
// folder name, extension, base name. Plain text work; nothing here touches the disk.
#pragma once

#include <string>
#include <vector>

namespace webshell {

std::string normalize_path(const std::string& path);
std::string join_paths(const std::vector<std::string>& parts);
// Resolves from right to left until a part is absolute, then against `cwd`.
std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd);
std::string path_dirname(const std::string& path);
std::string path_extname(const std::string& path);
std::string path_basename(const std::string& path, const std::string& ext);
bool path_is_absolute(const std::string& path);

}  // namespace webshell
