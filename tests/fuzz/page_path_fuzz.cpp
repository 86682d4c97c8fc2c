// Serving a page for any request path: every request is answered from the page table (the
// fallbacks end at the main page), and never with bytes from outside the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "webshell/core/page_server.h"
#include "webshell/core/page_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view request(reinterpret_cast<const char*>(data), size);
  auto table = webshell::embedded_pages();
  webshell::PageResponse served = webshell::serve_page(table, request, nullptr);
  // The program's table has "/index.html", so every request is served from it.
  if (!served || webshell::find_page(table, served.page->path) == nullptr) std::abort();
  return 0;
}
