// The one reader of JSON text that comes from outside the program: a page's call, a line of the
// probe, anything a peer sends. The text's nesting is bounded before it is parsed, because the
// code that later copies, writes or destroys a value recurses once per level: ten thousand
// nested arrays would exhaust the stack there even though parsing itself does not recurse.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace webshell {

// Far deeper than anything the pages or the probe send (a call's arguments are two levels).
inline constexpr std::size_t json_depth_limit = 64;

struct JsonRead {
  std::optional<nlohmann::json> value;  // set when the text is one JSON value
  std::string error;                    // otherwise: what is wrong with it, and where
  explicit operator bool() const { return value.has_value(); }
};

// Reads the whole text as one JSON value (white space around it allowed), refusing text that
// nests arrays and objects deeper than `depth_limit`.
JsonRead read_json(std::string_view text, std::size_t depth_limit = json_depth_limit);

}  // namespace webshell
