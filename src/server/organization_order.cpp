#include "server/organization_order.h"
#include "webshell/core/plain_text.h"

#include <algorithm>

#include <glib.h>

#include "server/reply_grammar.h"

namespace server {

std::string unicode_upper(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  for (const char* at = text.data(); at < text.data() + text.size();) {
    unsigned char c = static_cast<unsigned char>(*at);
    if (c < 0x80) {
      upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      ++at;
      continue;
    }
    const char* next = g_utf8_find_next_char(at, text.data() + text.size());
    if (next == nullptr) next = text.data() + text.size();
    std::string_view one(at, static_cast<std::size_t>(next - at));
    // GLib's mapping of a whole string follows the process locale (Turkish dotted I,
    // Lithuanian dot above). Mapping one non-ASCII character at a time, with ASCII done above,
    // leaves only the locale-free full mapping; combining dot above and invalid bytes pass
    // through unchanged.
    if (!webshell::is_utf8(one) || g_utf8_get_char(at) == 0x0307) {
      upper += one;
    } else {
      gchar* mapped = g_utf8_strup(at, static_cast<gssize>(one.size()));
      upper += mapped;
      g_free(mapped);
    }
    at = next;
  }
  return upper;
}

void move_own_organization_first(std::vector<std::vector<std::string>>& rows) {
  auto own = std::find_if(rows.begin(), rows.end(), [](const std::vector<std::string>& row) {
    return !row.empty() && unicode_upper(row[0]).find("QUILLMAR") != std::string::npos;
  });
  if (own != rows.end()) std::rotate(rows.begin(), own, own + 1);
}

}  // namespace server
