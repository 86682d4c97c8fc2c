#include "webshell/core/json_reader.h"

namespace webshell {
namespace {

// The deepest nesting of arrays and objects, counted outside strings. Exact for valid JSON;
// for anything else the parser gives the error anyway. Stops counting past the limit.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

JsonRead read_json(std::string_view text, std::size_t depth_limit) {
  JsonRead read;
  if (nests_deeper_than(text, depth_limit)) {
    read.error = "the JSON text nests arrays and objects deeper than " +
                 std::to_string(depth_limit) + " levels";
    return read;
  }
  try {
    read.value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // A syntax error, or a number too large for a double (1e999): "[json.exception.
    // parse_error.101] parse error at line 1, column 2: ..." without its tag.
    std::string_view what = e.what();
    if (auto tag_end = what.find("] "); what.starts_with('[') && tag_end != what.npos)
      what.remove_prefix(tag_end + 2);
    read.error = "the text is not JSON: " + std::string(what);
  }
  return read;
}

}  // namespace webshell
