// The two splitting rules of the server's "|"-separated replies and the sheet's "^" lines.
// Every payload passes webshell::is_utf8 before it is split.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// Splits at `separator` (one code point), honouring single-quoted fields: a quote at the start
// of the text or right after a separator opens quoting, the next quote closes it. Never fails
// and always gives at least one field.
std::vector<std::string> split_quoted(std::string_view text, char32_t separator);

// Splits at "|" with no quoting. With skip_first, the text up to the first "|" is dropped;
// mode 1 then splits once, any other mode at every "|". Nothing when a "|" it needs is missing.
std::optional<std::vector<std::string>> split_reply(std::string_view text, int mode,
                                                    bool skip_first);

}  // namespace server
