// FileScope on any page path: a path is admitted only as a resolved absolute path inside the
// temporary Documents folder's four folders, and refused with a text otherwise. An input that
// does not begin with "/" is taken relative to the Documents folder, so that the fuzzer can
// reach inside the scope without knowing the temporary folder's name.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "webshell/core/file_scope.h"

namespace {

char temporary_folder[] = "/tmp/file-scope-fuzz-XXXXXX";

// A Documents folder with the program's folders, made once for the process and removed at
// its end.
const std::string& documents() {
  static const std::string* folder = [] {
    if (mkdtemp(temporary_folder) == nullptr) std::abort();
    std::string docs = std::string(temporary_folder) + "/Documents";
    std::filesystem::create_directories(docs + "/Quillmar/tallyhall/config");
    std::filesystem::create_directories(docs + "/Quillmar/tallyhall/timesheets/old");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(temporary_folder, ignored);
    });
    return new std::string(docs);
  }();
  return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const webshell::FileScope scope = webshell::make_file_scope(documents());
  std::string path(reinterpret_cast<const char*>(data), size);
  if (!path.starts_with('/')) path = documents() + "/" + path;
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
