// Resolving page paths and matching them against the scope's patterns and added entries.
#include "webshell/core/file_scope.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "webshell/core/page_paths.h"
#include "webshell/core/plain_text.h"

namespace webshell {

namespace {

constexpr std::array<std::string_view, 4> kScopeFolders = {
    "Quillmar/*",
    "Quillmar/tallyhall/*",
    "Quillmar/tallyhall/config/*",
    "Quillmar/tallyhall/timesheets/*",
};

std::u32string to_u32(std::string_view utf8) {
  glong count = 0;
  std::unique_ptr<gunichar, decltype(&g_free)> chars(
      g_utf8_to_ucs4_fast(utf8.data(), static_cast<glong>(utf8.size()), &count), &g_free);
  return std::u32string(chars.get(), chars.get() + count);
}

std::string join_absolute(const std::vector<std::string>& parts, std::size_t count) {
  if (count == 0) return "/";
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    path += '/';
    path += parts[i];
  }
  return path;
}

std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Letters compare as the file system compares them: exactly, on Linux. (Folding case, as a
// Windows file system would, admits folders here that are not the program's: "documents" next
// to "Documents".)
bool literal_match(const std::u32string& pattern, const std::u32string& text) {
  return pattern == text;
}

// "*" is any run of characters and "?" one character, both within the component; a leading
// "." is matched like any other character, so "*" admits hidden files.
bool wildcard_match(const std::u32string& pattern, const std::u32string& text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::u32string::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

bool pattern_matches(const ScopePattern& pattern, const std::vector<std::u32string>& path) {
  if (pattern.components.size() != path.size()) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto& component = pattern.components[i];
    bool ok = component.wildcard ? wildcard_match(component.text, path[i])
                                 : literal_match(component.text, path[i]);
    if (!ok) return false;
  }
  return true;
}

bool folder_admits(const ScopeFolder& folder, const std::string& path) {
  if (path == folder.path) return true;
  std::string prefix = folder.path == "/" ? "/" : folder.path + "/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  return folder.recursive || path.find('/', prefix.size()) == std::string::npos;
}

std::vector<ScopePattern> patterns_under(const std::string& documents) {
  std::vector<ScopePattern> patterns;
  if (!is_utf8(documents)) return patterns;
  std::vector<ScopePatternComponent> base;
  for (const auto& part : split_path(documents)) base.push_back({to_u32(part), false});
  for (std::string_view folder : kScopeFolders) {
    ScopePattern pattern{base};
    for (const auto& part : split_path(folder)) pattern.components.push_back({to_u32(part), true});
    patterns.push_back(std::move(pattern));
  }
  return patterns;
}

// How much of `path` is one of the literal folder paths, when it begins with one that is
// followed by its end or a separator; 0 when none.
std::size_t literal_length(std::string_view path, const std::vector<std::string>& literal) {
  std::size_t longest = 0;
  for (const std::string& folder : literal) {
    if (folder.empty() || folder.size() <= longest || !path.starts_with(folder)) continue;
    if (path.size() > folder.size() && path[folder.size()] != '/' && path[folder.size()] != '\\')
      continue;
    longest = folder.size();
  }
  return longest;
}

std::string printable(std::string_view text) {
  std::string copy(text);
  std::replace(copy.begin(), copy.end(), '\0', '?');
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(copy.data(), static_cast<gssize>(copy.size())), &g_free);
  return std::string(valid.get());
}

// A path that a dialog or a drop gives is the system's own, where "\" is an ordinary
// character. Pages read it as a separator below the Documents folder, so they could never name
// a path with one there, and reading it as one here would admit another path than the one the
// user chose; a "\" in the Documents folder's own path is the folder's name, as for pages.
std::optional<std::string> resolve_system_path(const FileScope& scope, std::string_view path) {
  if (path.find('\\', literal_length(path, scope.documents)) != std::string_view::npos) {
    return std::nullopt;
  }
  return resolve_scope_path(path, scope.documents);
}

}  // namespace

FileScope make_file_scope(const std::optional<std::string>& documents_folder) {
  FileScope scope;
  if (!documents_folder || documents_folder->empty() || documents_folder->front() != '/') {
    return scope;
  }
  // Each pattern is kept for the folder as named and, when that differs, for its canonical
  // form, since the paths that are checked have their existing part canonicalised. The folder's
  // own path is the system's: a "\\" in it is part of a name, never a separator.
  auto parts = split_path(*documents_folder);
  std::string named = join_absolute(parts, parts.size());
  std::string given = *documents_folder;
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  scope.documents = {given};
  if (named != given) scope.documents.push_back(named);
  scope.patterns = patterns_under(named);
  if (auto resolved = resolve_scope_path(named, {named}); resolved && *resolved != named) {
    auto more = patterns_under(*resolved);
    scope.patterns.insert(scope.patterns.end(), more.begin(), more.end());
    scope.documents.push_back(*resolved);
  }
  return scope;
}

// The safe form of "canonical when it exists, else as given": ".." is resolved on the text
// before anything is looked up, and for a path that does not exist yet its longest existing
// leading part is canonicalised, so a symbolic link in a parent folder cannot lead out of the
// scope either. The answer is what the file operation then uses, so what was checked is what
// is touched (short of the files changing in between).
std::optional<std::string> resolve_scope_path(std::string_view page_path,
                                              const std::vector<std::string>& literal) {
  if (page_path.empty() || page_path.find('\0') != std::string_view::npos) return std::nullopt;
  if (!is_utf8(page_path)) return std::nullopt;

  // Pages write either separator below the Documents folder; the folder's own path is kept as
  // the system names it.
  std::string text(page_path);
  std::replace(text.begin() + static_cast<std::ptrdiff_t>(literal_length(page_path, literal)),
               text.end(), '\\', '/');
  if (text.front() != '/') {
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    if (!cwd) return std::nullopt;
    text = std::string(cwd.get()) + "/" + text;
  }

  std::vector<std::string> parts;
  for (auto& part : split_path(text)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }

  std::size_t existing = parts.size();
  std::optional<std::string> base;
  for (;; --existing) {
    errno = 0;
    base = canonical(join_absolute(parts, existing));
    if (base) break;
    if (errno != ENOENT || existing == 0) return std::nullopt;
  }
  if (existing == parts.size()) return base;

  // The first missing component must not exist at all: when it is there but does not
  // resolve, it is a link to nowhere, and writing through it would create its target.
  std::string path = *base == "/" ? "" : *base;
  std::string next = path + "/" + parts[existing];
  struct stat info;
  if (lstat(next.c_str(), &info) == 0 || errno != ENOENT) return std::nullopt;
  for (std::size_t i = existing; i < parts.size(); ++i) path += "/" + parts[i];
  return path;
}

ScopeCheck check_file_scope(const FileScope& scope, std::string_view page_path) {
  ScopeCheck check;
  auto resolved = resolve_scope_path(page_path, scope.documents);
  if (resolved && is_utf8(*resolved)) {
    bool admitted =
        std::find(scope.files.begin(), scope.files.end(), *resolved) != scope.files.end() ||
        std::any_of(scope.folders.begin(), scope.folders.end(),
                    [&](const ScopeFolder& f) { return folder_admits(f, *resolved); });
    if (!admitted) {
      std::vector<std::u32string> components;
      for (const auto& part : split_path(*resolved)) components.push_back(to_u32(part));
      admitted = std::any_of(scope.patterns.begin(), scope.patterns.end(),
                             [&](const ScopePattern& p) { return pattern_matches(p, components); });
    }
    if (admitted) {
      check.path = std::move(resolved);
      return check;
    }
  }
  check.refusal = "access to the path \"" + printable(page_path) +
                  "\" is refused: it is outside the folders that pages may use";
  return check;
}

void add_picked_file(FileScope& scope, std::string_view path) {
  auto resolved = resolve_system_path(scope, path);
  if (!resolved) return;
  if (std::find(scope.files.begin(), scope.files.end(), *resolved) == scope.files.end()) {
    scope.files.push_back(std::move(*resolved));
  }
}

void add_picked_folder(FileScope& scope, std::string_view path, bool recursive) {
  auto resolved = resolve_system_path(scope, path);
  if (!resolved) return;
  for (auto& folder : scope.folders) {
    if (folder.path == *resolved) {
      folder.recursive = folder.recursive || recursive;
      return;
    }
  }
  scope.folders.push_back({std::move(*resolved), recursive});
}

void add_dropped_path(FileScope& scope, std::string_view path) {
  auto resolved = resolve_system_path(scope, path);
  if (!resolved) return;
  struct stat info;
  if (stat(resolved->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    add_picked_folder(scope, *resolved, false);
  } else {
    add_picked_file(scope, *resolved);
  }
}

}  // namespace webshell
