// What a dialog shows of a text from outside, and the pieces it is handed over in.
#include "webshell/core/dialog_text.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "webshell/core/plain_text.h"

namespace webshell {
namespace {

// These stand for the replacement character the dialog shows in place of what it cannot show, and
// for a combining mark used to build runs of marks.
const std::string r = "\xEF\xBF\xBD";  // U+FFFD
const std::string acute = "\xCC\x81";  // U+0301, a combining mark

// n copies of piece; zero gives an empty string.
std::string times(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(DialogText, ShowsTextAsItIsAndReplacesWhatCannotBeShown) {
  struct Case {
    const char* what;
    std::string bytes, shown;
  };
  // The controls case needs the explicit length 15, since a plain literal would stop at its NUL.
  // Each of CR LF, lone CR and lone LF is one line end, so "c\n\rd" keeps two; a truncated
  // sequence counts as one replacement; runs of marks longer than dialog_mark_run_limit are cut to
  // it.
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "Faster sheets.\n\tA tab, \xC3\xA9, \xE2\x82\xAC, \xF0\x9F\x98\x80",
       "Faster sheets.\n\tA tab, \xC3\xA9, \xE2\x82\xAC, \xF0\x9F\x98\x80"},
      {"line ends", "a\r\nb\rc\n\rd", "a\nb\nc\n\nd"},
      {"controls", std::string("nul\0esc\x1B[2Jdel\x7F", 15) + "bel\a",
       "nul" + r + "esc" + r + "[2Jdel" + r + "bel" + r},
      {"C1 controls",
       "nel\xC2\x85"
       "csi\xC2\x9B"
       "nbsp\xC2\xA0",
       "nel" + r + "csi" + r + "nbsp\xC2\xA0"},
      {"ill-formed UTF-8", "cut\xE2\x82 \xFF", "cut" + r + " " + r},
      {"paragraph separator",
       "a\xE2\x80\xA9"
       "b",
       "a\xE2\x80\xA9"
       "b"},
      {"marks in a row", std::string("a") + times(acute, 40) + "b" + times(acute, 3),
       std::string("a") + times(acute, dialog_mark_run_limit) + "b" + times(acute, 3)},
      {"marks as many as allowed", std::string("e") + times(acute, dialog_mark_run_limit),
       std::string("e") + times(acute, dialog_mark_run_limit)},
  };
  for (const auto& c : cases) {
    std::string shown = dialog_text(c.bytes);
    EXPECT_EQ(shown, c.shown) << c.what;
    // Whatever the input, the result must be well-formed UTF-8.
    EXPECT_TRUE(is_utf8(shown)) << c.what;
  }
}

TEST(DialogText, BreaksOnlyParagraphsThatAreTooLong) {
  const std::size_t limit = dialog_paragraph_limit;
  const std::string x = "x";
  struct Case {
    const char* what;
    std::string bytes, shown;
  };
  // The limit counts characters, so limit copies of a two-byte character stay whole. A long
  // paragraph breaks at its last blank, which becomes the newline; with no usable blank it breaks
  // hard at limit characters, as 2*limit+500 gives limit, limit and 500. The blank right after "a"
  // is not used, so that piece is cut at exactly limit characters and keeps its blank.
  const Case cases[] = {
      {"at the limit", times(x, limit), times(x, limit)},
      {"short paragraphs", times(x, limit - 1) + "\n" + times(x, limit - 1),
       times(x, limit - 1) + "\n" + times(x, limit - 1)},
      {"no blank", times(x, 2 * limit + 500),
       times(x, limit) + "\n" + times(x, limit) + "\n" + times(x, 500)},
      {"characters, not bytes", times("\xC3\xA9", limit), times("\xC3\xA9", limit)},
      {"at its last blank", times(x, limit - 10) + " " + times(x, 30),
       times(x, limit - 10) + "\n" + times(x, 30)},
      {"a blank too far back", std::string("a ") + times(x, limit + 5),
       std::string("a ") + times(x, limit - 2) + "\n" + times(x, 7)},
      {"a paragraph separator starts a new one", times(x, limit) + "\xE2\x80\xA9" + times(x, limit),
       times(x, limit) + "\xE2\x80\xA9" + times(x, limit)},
      {"a CR starts a new one", times(x, limit) + "\r" + times(x, limit),
       times(x, limit) + "\n" + times(x, limit)},
  };
  for (const auto& c : cases) EXPECT_EQ(dialog_text(c.bytes), c.shown) << c.what;
}

TEST(DialogText, AMegabyteLineOfWordsKeepsEveryWord) {
  std::string words;
  // 125,000 seven-letter words with blanks make 999,999 bytes.
  for (int i = 0; i < 125000; ++i) words += i == 0 ? "abcdefg" : " abcdefg";
  std::string shown = dialog_text(words);
  std::size_t longest = 0, start = 0;
  // start moves past each newline; the last line, with none after it, ends at the string's end.
  for (std::size_t end = shown.find('\n'); start <= shown.size();
       start = end + 1, end = shown.find('\n', start)) {
    if (end == std::string::npos) end = shown.size();
    longest = std::max(longest, end - start);
  }
  EXPECT_LE(longest, dialog_paragraph_limit);
  // The longest line above three quarters of the limit shows breaks are not placed far too early;
  // restoring blanks giving the input back shows every break replaced a blank.
  EXPECT_GT(longest, dialog_paragraph_limit * 3 / 4);
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  EXPECT_EQ(shown, words);
}

TEST(DialogPieceEnd, EndsAfterALineEndAndNeverInsideACharacter) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t at, budget, end;
  };
  // The piece from at may use up to budget bytes and ends after its last LF at or after at, as LF
  // at index 5 gives 6. Without one it ends on a character boundary: at+budget 3 falls inside the
  // second two-byte character, so 2. A character longer than the budget is taken whole, a budget
  // of zero still advances one character, and at the end it stays there.
  const Case cases[] = {
      {"the rest fits", "ab\ncd", 0, 5, 5},
      {"after the last line end within", "ab\ncd\nef", 0, 7, 6},
      {"a line end before the start is not used", "ab\ncdefgh", 3, 4, 7},
      {"no line end: a character boundary", "\xC3\xA9\xC3\xA9\xC3\xA9", 0, 3, 2},
      {"a character larger than the budget",
       "\xE2\x82\xAC"
       "a",
       0, 1, 3},
      {"a budget of nothing still moves on", "ab", 0, 0, 1},
      {"from the end", "ab", 2, 4, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(dialog_piece_end(c.text, c.at, c.budget), c.end) << c.what;
}

}  // namespace
}  // namespace webshell
