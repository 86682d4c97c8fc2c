// OpenScope: which addresses pages may hand to the system's default handler.
#include <gtest/gtest.h>

#include "webshell/core/open_scope.h"

namespace {

TEST(OpenScope, AdmitsMailTelephoneAndWebAddressesOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://timesheets.example.com/help", true},
      {"http://example.com", true},
      {"https://a.b", true},
      {"mailto:ann@example.com", true},
      {"mailto:ab", true},
      {"tel:0049301234", true},
      {"https://", false},
      {"https://x", false},  // one word character, and nothing after it
      {"https:///etc/passwd", false},
      {"https://-example.com", false},
      {"mailto:", false},
      {"mailto:a", false},
      {"mailto:@example.com", false},
      {"tel:+49301234", false},  // "+" is not a word character
      {"file:///etc/passwd", false},
      {"ftp://example.com", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},
      {" https://example.com", false},
      {"see https://example.com", false},
      {"", false},
  };
  const auto scope = webshell::make_open_scope();
  for (const auto& [address, admitted] : cases) {
    // The check returns a refusal text, or nothing when the address is admitted.
    EXPECT_EQ(!webshell::check_open_scope(scope, address).has_value(), admitted) << address;
  }
}

TEST(OpenScope, WordCharactersAreAsciiOnly) {
  const auto scope = webshell::make_open_scope();
  // The non-ASCII bytes directly after the scheme are not word characters, so the address is
  // refused.
  EXPECT_TRUE(webshell::check_open_scope(scope, "https://\xc3\xa9xample.com"));
  // After one ASCII letter, the same bytes only fill the trailing part, so the address is
  // admitted.
  EXPECT_FALSE(webshell::check_open_scope(scope, "https://x\xc3\xa9xample.com"));
}

TEST(OpenScope, LongAddressesAreJudgedLikeShortOnes) {
  // Long enough to exhaust the stack of a regex search over the whole text.
  const std::string tail(1 << 20, 'x');
  const auto scope = webshell::make_open_scope();
  // Addresses a megabyte long are still admitted.
  EXPECT_FALSE(webshell::check_open_scope(scope, "https://example.com/?q=" + tail));
  EXPECT_FALSE(webshell::check_open_scope(scope, "mailto:" + tail));
  EXPECT_TRUE(webshell::check_open_scope(scope, "ftp://" + tail));
  // A leading "-" is not a word character, so the address is refused even at this length.
  EXPECT_TRUE(webshell::check_open_scope(scope, "https://" + std::string(1, '-') + tail));
  // Refused: the character after "a" is a line break, which the trailing "." does not match.
  EXPECT_TRUE(webshell::check_open_scope(scope, "https://a\n" + tail));
}

TEST(OpenScope, RefusalNamesTheExpression) {
  auto refusal = webshell::check_open_scope(webshell::make_open_scope(), "ftp://example.com");
  ASSERT_TRUE(refusal);
  // The refusal quotes the expression itself, so a page can see which addresses it may open.
  EXPECT_NE(refusal->find(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"), std::string::npos)
      << *refusal;
}

}  // namespace
