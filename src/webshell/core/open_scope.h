// OpenScope: which addresses a page may have opened with the system's default handler.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace webshell {

// A mail address, a telephone number, or an http(s) address, each with at least one word
// character after the scheme and one more character after that.
inline constexpr std::string_view kOpenScopeExpression =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

struct OpenScope {
  std::string expression;
  std::regex pattern;  // ECMAScript grammar, so \w is [A-Za-z0-9_]
};

// The built-in scope. The expression is fixed, so compiling it cannot fail.
OpenScope make_open_scope();

// Nothing when the address may be opened, else the refusal text, which names the expression.
std::optional<std::string> check_open_scope(const OpenScope& scope, std::string_view address);

}  // namespace webshell
