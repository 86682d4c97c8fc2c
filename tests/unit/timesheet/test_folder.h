// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace timesheet::testing {

// Each object owns one fresh folder under the system temporary directory; destroying it removes
// the folder and everything in it.
struct TestFolder {
  std::filesystem::path path;

  TestFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "timesheet-test-XXXXXX").string();
    // mkdtemp writes the unique name over the XXXXXX in the string's own buffer, so pattern holds
    // the created folder afterwards; if no folder can be made the whole test process aborts.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TestFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor; a
    // leftover folder is ignored.
    std::filesystem::remove_all(path, ignored);
  }
  // With copies, two destructors would both remove the same folder.
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  std::string file(const std::string& name) const { return (path / name).string(); }

  // Lists only the direct entries, by name without the folder, in whatever order the directory
  // gives.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path))
      found.push_back(entry.path().filename().string());
    return found;
  }
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
  // trunc empties an existing file first, so it holds exactly these bytes afterwards.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads to end of file; a file that cannot be opened gives an empty string, like an empty file.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace timesheet::testing
