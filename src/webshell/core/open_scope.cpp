// The open scope's one expression, searched from the start of the address.
#include "webshell/core/open_scope.h"

namespace webshell {

OpenScope make_open_scope() {
  std::string expression(kOpenScopeExpression);
  std::regex pattern(expression, std::regex::ECMAScript);
  return OpenScope{std::move(expression), std::move(pattern)};
}

std::optional<std::string> check_open_scope(const OpenScope& scope, std::string_view address) {
  // The standard library's regex engine recurses once per character, so a long address would
  // exhaust the stack. The expression is anchored at the start and its open-ended parts need
  // only one character each ("\w+" then ".+"), so whether it matches is settled by the first
  // few characters: the search runs on a bounded prefix with the same outcome. It is a search,
  // not a whole match, because nothing after those characters is looked at.
  constexpr std::size_t kDecidingPrefix = 256;
  std::string_view prefix = address.substr(0, kDecidingPrefix);
  if (std::regex_search(prefix.begin(), prefix.end(), scope.pattern)) return std::nullopt;
  return "the address may not be opened: it does not match the expression " + scope.expression;
}

}  // namespace webshell
