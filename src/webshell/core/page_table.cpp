// Lookup in a page table sorted by request path.
#include "webshell/core/page_table.h"

#include <algorithm>

namespace webshell {

const PageEntry* find_page(std::span<const PageEntry> table, std::string_view path) {
  auto it =
      std::lower_bound(table.begin(), table.end(), path,
                       [](const PageEntry& entry, std::string_view p) { return entry.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace webshell
