// The shared text rules: the UTF-8 test, lossy UTF-8, escaped one-line traces and ASCII lower
// case.
#include "webshell/core/plain_text.h"

#include <string>

#include <gtest/gtest.h>

namespace webshell {
namespace {

TEST(Utf8, TellsWellFormedTextFromOtherBytes) {
  EXPECT_TRUE(is_utf8(""));
  EXPECT_TRUE(is_utf8("plain|é|€|\xF0\x9F\x98\x80"));
  EXPECT_TRUE(is_utf8(std::string("a\0b", 3)));
  for (const char* bad :
       {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xE2\x82"})
    EXPECT_FALSE(is_utf8(bad)) << bad;
}

TEST(Utf8Lossy, ReplacesEachIllFormedSequenceByOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain|\xC3\xA9|\xF0\x9F\x98\x80", "plain|\xC3\xA9|\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xFF", r},
      {"a\xE2\x82", "a" + r},               // a cut-off sequence is one
      {"a\xE2\x82|b", "a" + r + "|b"},      // and ends where the next character begins
      {"\xC0\xAF", r + r},                  // overlong: no prefix is well-formed
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\x80\x80", r + r},
      {"\xF0\x9F\x98", r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.text) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(is_utf8(utf8_lossy(c.bytes)));
  }
}

TEST(TraceLine, KeepsPrintableTextAndEscapesWhatWouldBreakOrHideTheLine) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes, line;
  };
  const Case cases[] = {
      {"", ""},
      {"/home/a b/cache.json \xC3\xA9\xE2\x82\xAC \"x\"",
       "/home/a b/cache.json \xC3\xA9\xE2\x82\xAC \"x\""},
      // Backslashes stand as they are, so that fixed texts and paths read as before.
      {"C:\\dir\\n", "C:\\dir\\n"},
      {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
      {std::string("a\0b", 3), "a\\0b"},
      // A forged second line and a terminal's clear-line escape stay inside the one line.
      {"0.8.0\ntallyhall: update check: version 9 is installed\x1B[2K",
       "0.8.0\\ntallyhall: update check: version 9 is installed\\u{1b}[2K"},
      {"\x01\x07\x1F\x7F", "\\u{1}\\u{7}\\u{1f}\\u{7f}"},
      // NEL and CSI of the C1 controls, U+2028 and U+2029
      {"a\xC2\x85"
       "b\xC2\x9B"
       "c\xE2\x80\xA8"
       "d\xE2\x80\xA9"
       "e",
       "a\\u{85}b\\u{9b}c\\u{2028}d\\u{2029}e"},
      {"zero\xE2\x80\x8Bwidth", "zero\\u{200b}width"},  // a format character
      {"cut\xE2\x82", "cut" + r},                       // ill-formed UTF-8
  };
  for (const auto& c : cases)
    EXPECT_EQ(trace_line(c.bytes), c.line) << testing::PrintToString(c.bytes);
}

TEST(AsciiLower, LowersOnlyTheLettersAToZ) {
  EXPECT_EQ(ascii_lower("CommandOrControl+S"), "commandorcontrol+s");
  EXPECT_EQ(ascii_lower("\xC3\x89t\xC3\xA9 QMRK"), "\xC3\x89t\xC3\xA9 qmrk");
}

}  // namespace
}  // namespace webshell
