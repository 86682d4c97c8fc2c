// The two splitting rules, with the examples of the reply grammar and the byte/code-point
// distinction.
#include <gtest/gtest.h>

#include "server/reply_grammar.h"

namespace {

using Fields = std::vector<std::string>;

struct QuotedCase {
  std::string text;
  char32_t separator;
  Fields fields;
};

TEST(SplitQuoted, FollowsTheQuoteRule) {
  const QuotedCase cases[] = {
      {"", U'|', {""}},
      {"a", U'|', {"a"}},
      {"a|b", U'|', {"a", "b"}},
      {"a|", U'|', {"a", ""}},
      {"|a", U'|', {"", "a"}},
      {"a||b", U'|', {"a", "", "b"}},
      {"'a|b'|c", U'|', {"a|b", "c"}},
      {"|'a|b'|c", U'|', {"", "a|b", "c"}},
      {"a'b|c", U'|', {"a'b", "c"}},
      {"it's|ok", U'|', {"it's", "ok"}},
      {"'x'y|z", U'|', {"xy", "z"}},
      {"a|'b'c|d", U'|', {"a", "bc", "d"}},
      {"'a''b'", U'|', {"a'b'"}},
      {"'a|b", U'|', {"a|b"}},
      {"''", U'|', {""}},
      {"x|'|'|y", U'|', {"x", "|", "y"}},
      {"'!ERROR!|x'|R", U'|', {"!ERROR!|x", "R"}},
      {"'a^b'^c", U'^', {"a^b", "c"}},
      {"a'b'c", U'\'', {"a", "b", "c"}},
      {"'a'b", U'\'', {"ab"}},
      // A quote right after a NUL acts as at the start of the text.
      {std::string("a|\0'b|c'", 8), U'|', {"a", std::string("\0b|c", 4)}},
      // Multi-byte characters are single characters: the quote after "é" is inside a field.
      {"é'x|y", U'|', {"é'x", "y"}},
      // A separator outside ASCII splits by code point, never inside another character's bytes.
      {"aé'b'éc", U'é', {"a", "b", "c"}},
      {"€|'€|'", U'|', {"€", "€|"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server::split_quoted(c.text, c.separator), c.fields) << "text: " << c.text;
}

struct ReplyCase {
  std::string text;
  int mode;
  bool skip_first;
  std::optional<Fields> fields;
};

TEST(SplitReply, SplitsAtBarsWithoutQuoting) {
  const ReplyCase cases[] = {
      {"0|V1|Text one", 1, true, Fields{"V1", "Text one"}},
      {"x|a|b|c", 1, true, Fields{"a", "b|c"}},
      {"|v|", 1, true, Fields{"v", ""}},
      {"x|abc", 1, true, std::nullopt},
      {"abc", 1, true, std::nullopt},
      {"a|b", 1, false, Fields{"a", "b"}},
      {"a|b|c", 2, false, Fields{"a", "b", "c"}},
      {"a|", 0, false, Fields{"a", ""}},
      {"", 2, false, Fields{""}},
      {"x|abc", 0, true, Fields{"abc"}},
      {"x|'a|b'|c", 1, true, Fields{"'a", "b'|c"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server::split_reply(c.text, c.mode, c.skip_first), c.fields) << "text: " << c.text;
}

}  // namespace
