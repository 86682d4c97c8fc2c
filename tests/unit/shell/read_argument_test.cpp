// The argument reader: kinds, missing keys and the texts that refuse a call.
#include <gtest/gtest.h>

#include "shell/command_message.h"

namespace {

using nlohmann::json;
using shell::ArgumentKind;

// Every message is named some_command, the name that each expected error text repeats.
shell::CommandMessage message(json args) {
  shell::CommandMessage m;
  m.name = "some_command";
  m.arguments = std::move(args);
  return m;
}

struct RefusedCase {
  const char* args;
  ArgumentKind kind;
  const char* error;
};

// An empty fixture class, which TEST_P needs in order to run each RefusedCase as its own test.
class RefusedArgument : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedArgument, GivesTheArgumentErrorText) {
  const RefusedCase& c = GetParam();
  // Always reads key "k", the name in the error prefix that REFUSED builds.
  shell::ArgumentRead read = shell::read_argument(message(json::parse(c.args)), "k", c.kind);
  EXPECT_FALSE(read.value.has_value());
  EXPECT_EQ(read.error, c.error);
}

// The prefix and the reason are adjacent string literals, so the compiler joins them: reason "x"
// gives "invalid args `k` for command `some_command`: x". A reason that is not a literal would not
// compile.
#define REFUSED(args, kind, reason)                                    \
  RefusedCase {                                                        \
    args, kind, "invalid args `k` for command `some_command`: " reason \
  }

// Keys are matched with case, so "K" counts as missing. A refused string_view reads like a refused
// string. An array is refused at its first non-string element (1, before null). 1e2 is shown as
// the number it parsed to, 100.0. The range ends are one past each int32 bound.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedArgument,
    testing::Values(
        REFUSED("{}", ArgumentKind::string, "command some_command missing required key k"),
        REFUSED(R"({"K": "x"})", ArgumentKind::string,
                "command some_command missing required key k"),
        REFUSED(R"({"k": null})", ArgumentKind::string,
                "wrong type: the value is null, but a string is expected"),
        REFUSED(R"({"k": 5})", ArgumentKind::string,
                "wrong type: the value is the integer 5, but a string is expected"),
        REFUSED(R"({"k": -5})", ArgumentKind::string_view,
                "wrong type: the value is the integer -5, but a string is expected"),
        REFUSED(R"({"k": true})", ArgumentKind::string,
                "wrong type: the value is the boolean true, but a string is expected"),
        REFUSED(R"({"k": {}})", ArgumentKind::string_array,
                "wrong type: the value is an object, but an array of strings is expected"),
        REFUSED(R"({"k": ["a", 1, null]})", ArgumentKind::string_array,
                "wrong type: the value is the integer 1, but a string is expected"),
        REFUSED(R"({"k": "true"})", ArgumentKind::boolean,
                "wrong type: the value is the string \"true\", but a boolean is expected"),
        REFUSED(R"({"k": 1.5})", ArgumentKind::int32,
                "wrong type: the value is the number 1.5 with a fraction or an exponent, but a "
                "32-bit integer is expected"),
        REFUSED(R"({"k": 1e2})", ArgumentKind::int32,
                "wrong type: the value is the number 100.0 with a fraction or an exponent, but "
                "a 32-bit integer is expected"),
        REFUSED(R"({"k": 2147483648})", ArgumentKind::int32,
                "out of range: the integer 2147483648 does not fit a 32-bit integer"),
        REFUSED(R"({"k": -2147483649})", ArgumentKind::int32,
                "out of range: the integer -2147483649 does not fit a 32-bit integer"),
        REFUSED(R"({"k": [1]})", ArgumentKind::int32,
                "wrong type: the value is an array, but a 32-bit integer is expected")));

TEST(ReadArgument, AcceptsEachKind) {
  auto m = message(json::parse(
      R"({"s": "text", "a": [], "b": ["x", "y"], "lo": -2147483648, "hi": 2147483647, "t": false})"));
  // The value is a variant; std::get picks the alternative for the kind asked for and throws
  // std::bad_variant_access if another one is held.
  EXPECT_EQ(std::get<std::string>(*shell::read_argument(m, "s", ArgumentKind::string).value),
            "text");
  EXPECT_EQ(
      std::get<std::string_view>(*shell::read_argument(m, "s", ArgumentKind::string_view).value),
      "text");
  EXPECT_TRUE(std::get<std::vector<std::string>>(
                  *shell::read_argument(m, "a", ArgumentKind::string_array).value)
                  .empty());
  EXPECT_EQ(std::get<std::vector<std::string>>(
                *shell::read_argument(m, "b", ArgumentKind::string_array).value),
            (std::vector<std::string>{"x", "y"}));
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int, so -2147483648
  // would not be an int.
  EXPECT_EQ(std::get<std::int32_t>(*shell::read_argument(m, "lo", ArgumentKind::int32).value),
            -2147483647 - 1);
  EXPECT_EQ(std::get<std::int32_t>(*shell::read_argument(m, "hi", ArgumentKind::int32).value),
            2147483647);
  EXPECT_FALSE(std::get<bool>(*shell::read_argument(m, "t", ArgumentKind::boolean).value));
  // Reading leaves the message as it was: the same key gives the same value again.
  EXPECT_EQ(std::get<std::string>(*shell::read_argument(m, "s", ArgumentKind::string).value),
            "text");
}

TEST(ReadArgument, HandleComesFromTheCallerNeverFromTheArguments) {
  auto m = message(json::parse(R"({"handle": "forged"})"));
  int marker = 0;
  // The address of a local int only gives a pointer to compare; the test never uses it as a Shell.
  m.app = reinterpret_cast<webshell::Shell*>(&marker);
  auto read = shell::read_argument(m, "handle", ArgumentKind::app_handle);
  ASSERT_TRUE(read.value.has_value());
  // The handle is the message's app pointer; the "forged" string under the same key is ignored.
  EXPECT_EQ(std::get<webshell::Shell*>(*read.value), m.app);
}

TEST(ReadArgument, EmptyKeyIsRefused) {
  // An empty key is refused even when the arguments hold an entry with that name.
  auto read = shell::read_argument(message(json::parse(R"({"": "x"})")), "", ArgumentKind::string);
  EXPECT_EQ(read.error,
            "invalid args `` for command `some_command`: command some_command has an argument with "
            "no name with a non-optional value");
}

}  // namespace
