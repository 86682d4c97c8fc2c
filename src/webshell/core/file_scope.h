// FileScope: which paths the page interface's file operations may reach. Four built-in folder
// patterns under the Documents folder, and the files and folders that the user picked in a
// dialog or dropped on a window while the program runs.
//
// Threads: the scope is a plain value without locks. Checking it and growing it both belong to
// the event-loop thread, where the page interface's calls, the dialogs' answers and drops
// arrive; a worker that needs to check a path gets a copy.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// One component of a pattern. Components that come from the Documents folder's own path are
// literal, so a "*" or "?" in a folder name stays an ordinary character.
struct ScopePatternComponent {
  std::u32string text;
  bool wildcard = false;
};

// An absolute path pattern split at its separators.
struct ScopePattern {
  std::vector<ScopePatternComponent> components;
};

// A folder that the user picked or dropped: it admits itself and its direct entries, or
// everything below it when `recursive`.
struct ScopeFolder {
  std::string path;  // resolved, see resolve_scope_path
  bool recursive = false;
};

struct FileScope {
  // The Documents folder's path as given, as joined again and in its canonical form. A page's
  // path that begins with one of them keeps that text as the system names it: a "\" there is
  // part of a folder's name, and only the rest of the path is read with the pages' separators.
  std::vector<std::string> documents;
  std::vector<ScopePattern> patterns;
  std::vector<std::string> files;  // resolved paths admitted one by one
  std::vector<ScopeFolder> folders;
};

// The four built-in patterns "$DOCUMENT/Quillmar/*", ".../tallyhall/*", ".../config/*" and
// ".../timesheets/*" with the given Documents folder. Without a Documents folder, or with a
// relative one, the scope holds no pattern and admits only what is added later.
FileScope make_file_scope(const std::optional<std::string>& documents_folder);

// The path that a file operation must use for a path given by a page: absolute (relative
// paths start at the current folder), "\" read as a separator except in a leading part that
// is one of the `literal` folder paths (followed by a separator or the end), "." and ".."
// resolved lexically, and the longest existing leading part replaced by its canonical form, so
// every symbolic link on the way is followed before the path is judged. Nothing when the path
// is empty, holds a NUL, is not valid UTF-8, or its existing part cannot be resolved (a
// dangling link, a loop, no access).
std::optional<std::string> resolve_scope_path(std::string_view page_path,
                                              const std::vector<std::string>& literal = {});

// The outcome of a check: the resolved path to operate on, or the refusal text.
struct ScopeCheck {
  std::optional<std::string> path;  // set when admitted
  std::string refusal;              // set when refused; names the path as the page gave it
  explicit operator bool() const { return path.has_value(); }
};

// Whether a page may reach the path. The file operation must then use `path` of the answer,
// never the text that the page gave.
ScopeCheck check_file_scope(const FileScope& scope, std::string_view page_path);

// Growing the scope, for the life of the process (event-loop thread only). Each takes the
// path as the dialog or the drop gave it; a path that cannot be resolved, or that holds a "\"
// below the Documents folder's own path (which pages cannot name, as they read it there as a
// separator), is ignored.
// A file picked in the open-file or save-file dialog (the latter need not exist yet).
void add_picked_file(FileScope& scope, std::string_view path);
// A folder picked in the open dialog's folder mode: with its direct entries, or with
// everything below it when the page asked for a recursive pick.
void add_picked_folder(FileScope& scope, std::string_view path, bool recursive);
// A file or folder dropped on a window: a folder comes with its direct entries.
void add_dropped_path(FileScope& scope, std::string_view path);

}  // namespace webshell
