// The Documents folder from GLib's XDG user folders, with $HOME/Documents as the fallback
// for systems without a user-dirs configuration.
#include "webshell/core/documents_folder.h"

#include <glib.h>

#include <cstdlib>

namespace webshell {

namespace {

std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::optional<std::string> documents_folder() {
  // GLib answers nothing for the documents folder when user-dirs.dirs does not name one; it
  // answers the home folder itself when the entry is "$HOME/", which XDG means as "not set".
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') home = g_get_home_dir();
  std::string home_path = home != nullptr ? without_trailing_separators(home) : std::string();
  if (special != nullptr && *special != '\0') {
    std::string path = without_trailing_separators(special);
    if (path != home_path) return path;
  }
  if (home_path.empty()) return std::nullopt;
  if (home_path == "/") return std::string("/Documents");
  return home_path + "/Documents";
}

std::optional<std::string> documents_folder_with_separator() {
  auto folder = documents_folder();
  if (!folder) return std::nullopt;
  if (folder->back() != '/') folder->push_back('/');
  return folder;
}

}  // namespace webshell
