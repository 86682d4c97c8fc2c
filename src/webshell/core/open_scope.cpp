// The open scope's one expression, searched from the start of the address.
#include "webshell/core/open_scope.h"

namespace webshell {

OpenScope make_open_scope() {
  std::string expression(kOpenScopeExpression);
  std::regex pattern(expression, std::regex::ECMAScript);
  return OpenScope{std::move(expression), std::move(pattern)};
}

std::optional<std::string> check_open_scope(const OpenScope& scope, std::string_view address) {
  // The expression is anchored at the start only, so a search (not a whole match) applies it
  // as written: whatever follows the required characters is not looked at.
  if (std::regex_search(address.begin(), address.end(), scope.pattern)) return std::nullopt;
  return "the address may not be opened: it does not match the expression " + scope.expression;
}

}  // namespace webshell
