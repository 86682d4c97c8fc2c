// FileScope on any page path: a path is admitted only as a resolved absolute path inside the
// temporary Documents folder's four folders, and refused with a text otherwise.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "webshell/core/file_scope.h"

namespace {

// A Documents folder with the program's folders, made once for the process and made the
// current folder, so that relative paths (which start there) can reach inside the scope.
const std::string& documents() {
  static const std::string folder = [] {
    char name[] = "/tmp/file-scope-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    std::string docs = std::string(name) + "/Documents";
    std::filesystem::create_directories(docs + "/Quillmar/tallyhall/config");
    std::filesystem::create_directories(docs + "/Quillmar/tallyhall/timesheets/old");
    if (chdir(docs.c_str()) != 0) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(documents()).parent_path(), ignored);
    });
    return docs;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const webshell::FileScope scope = webshell::make_file_scope(documents());
  std::string_view path(reinterpret_cast<const char*>(data), size);
  webshell::ScopeCheck check = webshell::check_file_scope(scope, path);
  if (!check) {
    if (check.refusal.empty()) std::abort();
    return 0;
  }
  // Admitted: within one of the four folders, directly.
  const std::string base = documents() + "/Quillmar/";
  const std::string& resolved = *check.path;
  if (!resolved.starts_with(base)) std::abort();
  std::string_view rest = std::string_view(resolved).substr(base.size());
  for (std::string_view folder : {"tallyhall/config/", "tallyhall/timesheets/", "tallyhall/"})
    if (rest.starts_with(folder)) {
      rest.remove_prefix(folder.size());
      break;
    }
  if (rest.empty() || rest.find('/') != std::string_view::npos) std::abort();
  return 0;
}
