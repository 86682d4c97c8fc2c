// The exchange's lines on standard output: a server's message is one line, however it is made.
#include "server/standard_output.h"

#include <string>

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(PrintLine, WritesTheFixedTextsAsTheyAreAndAServersTextAsOneLine) {
  struct Case {
    std::string text, printed;
  };
  const Case cases[] = {
      {"Done!", "Done!\n"},
      {"Received: 0|C1|First", "Received: 0|C1|First\n"},
      {"Received: 0|C1|First\nReceived: 0|C2|Forged\x1B[1A",
       "Received: 0|C1|First\\nReceived: 0|C2|Forged\\u{1b}[1A\n"},
      {std::string("Error: DB_CONN_ERR\0\r", 20), "Error: DB_CONN_ERR\\0\\r\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    print_line(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

}  // namespace
}  // namespace server
