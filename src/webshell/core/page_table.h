// The page table: every file under src/pages/web/, packed with Brotli at build time by
// tools/page_packer into the generated `page_table` library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace webshell {

struct PageEntry {
  std::string_view path;                     // the request path, e.g. "/index.html"
  std::span<const std::uint8_t> compressed;  // Brotli
  std::size_t size = 0;                      // unpacked, in bytes
};

// The program's pages, sorted by path (byte order). Defined by the generated source of the
// `page_table` library; link that library to call it.
std::span<const PageEntry> embedded_pages();

// The entry with exactly this path in a table sorted by path, or nullptr. Allocates nothing.
const PageEntry* find_page(std::span<const PageEntry> table, std::string_view path);

}  // namespace webshell
