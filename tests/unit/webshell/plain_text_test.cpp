// The shared text rules: the UTF-8 test and ASCII lower case.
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

TEST(AsciiLower, LowersOnlyTheLettersAToZ) {
  EXPECT_EQ(ascii_lower("CommandOrControl+S"), "commandorcontrol+s");
  EXPECT_EQ(ascii_lower("\xC3\x89t\xC3\xA9 QMRK"), "\xC3\x89t\xC3\xA9 qmrk");
}

}  // namespace
}  // namespace webshell
