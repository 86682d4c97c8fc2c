#include "server/standard_output.h"

#include <iostream>
#include <mutex>

namespace server {

void print_line(std::string_view text) {
  static std::mutex one_line_at_a_time;
  std::lock_guard lock(one_line_at_a_time);
  std::cout << text << '\n' << std::flush;
}

}  // namespace server
