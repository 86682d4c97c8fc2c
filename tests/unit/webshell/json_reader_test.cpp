// The bounded reader of outside JSON: its nesting limit and its errors, which are values and
// never exceptions.
#include "webshell/core/json_reader.h"

#include <gtest/gtest.h>

namespace webshell {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonReader, ReadsUpToTheNestingLimitAndRefusesDeeperText) {
  EXPECT_TRUE(read_json(nested(64)));
  EXPECT_TRUE(read_json(R"({"a": "[[[[[[", "b": "\"{{{{"})", 2));  // brackets in strings count not
  for (const std::string& deep : {nested(65), nested(10000), "{\"a\":" + nested(100) + "}"}) {
    JsonRead read = read_json(deep);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.error, "the JSON text nests arrays and objects deeper than 64 levels");
  }
}

TEST(JsonReader, TextThatIsNotJsonIsAnErrorNeverAnException) {
  // 1e999 overflows a double: the parser reports it as an exception of another kind than a
  // syntax error, which once escaped the reader and ended the program.
  for (const char* bad : {"", "{", "nul", "[1,]", "{\"a\": 1e999}", "\"\xFF\"", "1 2"}) {
    JsonRead read = read_json(bad);
    EXPECT_FALSE(read) << bad;
    EXPECT_TRUE(read.error.starts_with("the text is not JSON: ")) << read.error;
  }
  JsonRead ok = read_json(" {\"id\": 1, \"args\": {\"rows\": [\"a\"]}} ");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.value->at("args").at("rows").at(0), "a");
}

}  // namespace
}  // namespace webshell
