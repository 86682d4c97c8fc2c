/*
 * Reads /proc/self/cmdline whole and splits it at each NUL into words, falling back to the
 * invocation name when the file yields nothing.
 */
#include "shell/own_command_line.h"

#include <errno.h>

#include <fstream>
#include <iterator>

namespace shell {

std::vector<std::string> own_command_line() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    words.push_back(all.substr(at, end - at));
    // After a trailing NUL, at reaches all.size() and the loop ends, so no empty last word is
    // added.
    at = end + 1;
  }
  if (words.empty()) words.emplace_back(program_invocation_name);
  return words;
}

}  // namespace shell
