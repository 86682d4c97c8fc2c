/*
 * Writes one traced line to standard output, whole and flushed, holding a lock so concurrent lines
 * never interleave.
 */
#include "server/standard_output.h"

#include <iostream>
#include <mutex>

#include "webshell/core/plain_text.h"

namespace server {

void print_line(std::string_view text) {
  static std::mutex one_line_at_a_time;
  std::lock_guard lock(one_line_at_a_time);
  std::cout << webshell::trace_line(text) << '\n' << std::flush;
}

}  // namespace server
