// The exchange's few lines on standard output ("Error: ...", "Received: ...", "Done!"), each
// written whole and flushed, also when several calls write at once.
#pragma once

#include <string_view>

namespace server {

void print_line(std::string_view text);

}  // namespace server
