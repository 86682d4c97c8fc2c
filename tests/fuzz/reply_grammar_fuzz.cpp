// The server reply grammar on any bytes: split_quoted at "|" and at "^", split_reply in every
// mode. Both are total: they never fail, and what they give is held to its rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/reply_grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (char32_t separator : {U'|', U'^', U'\''}) {
    auto fields = server::split_quoted(text, separator);
    std::size_t bytes = 0;
    for (const auto& f : fields) bytes += f.size();
    // Fields hold only bytes of the text: quotes and separators are dropped, nothing is added.
    if (fields.empty() || bytes > text.size()) std::abort();
  }
  for (int mode : {0, 1})
    for (bool skip_first : {false, true}) {
      auto fields = server::split_reply(text, mode, skip_first);
      if (fields && mode == 1 && fields->size() != 2) std::abort();
      if (fields && fields->empty()) std::abort();
    }
  return 0;
}
