/*
 * Splits reply text into fields in two ways. split_quoted walks the text one code point at a time
 * through decode_at, remembering the previous code point and whether a quote is open, and appends
 * each character's own bytes to the current field. split_reply cuts at '|' bytes alone, with no
 * decoding or quoting.
 */
#include "server/reply_grammar.h"

#include <cstdint>

namespace server {
namespace {

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 1;  // bytes taken from the text
};

// Decodes the code point at `at`. A byte that starts no well-formed sequence counts as one
// character of its own, so the split stays total for any input.
CodePoint decode_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  // Lead bytes 0x80–0xBF get length 0 and become U+FFFD. The mask below keeps the lead's payload
  // bits, so 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    std::uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms such as 0xC0 0x80, surrogates and values past U+10FFFF fall back to one
  // replacement byte.
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return {0xFFFD, 1};
  return {value, length};
}

}  // namespace

std::vector<std::string> split_quoted(std::string_view text, char32_t separator) {
  std::vector<std::string> fields;
  std::string field;
  bool quoting = false;
  // A NUL before the first character behaves like "no previous character" (see the quote rule).
  char32_t previous = 0;
  for (std::size_t at = 0; at < text.size();) {
    CodePoint c = decode_at(text, at);
    std::string_view bytes = text.substr(at, c.length);
    at += c.length;
    if (c.value == U'\'') {
      // Quote characters are dropped. With '|', the text a|'b|c'|d gives a, b|c and d, and an
      // unclosed quote takes the rest.
      if (previous == separator || previous == 0 || quoting) {
        quoting = !quoting;
      } else if (separator == U'\'') {
        fields.push_back(std::move(field));
        field.clear();
      } else {
        field += bytes;
      }
    } else if (quoting || c.value != separator) {
      field += bytes;
    } else {
      fields.push_back(std::move(field));
      field.clear();
    }
    previous = c.value;
  }
  // The last field is always pushed, so empty text gives one empty field.
  fields.push_back(std::move(field));
  return fields;
}

std::optional<std::vector<std::string>> split_reply(std::string_view text, int mode,
                                                    bool skip_first) {
  if (skip_first) {
    std::size_t bar = text.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    text.remove_prefix(bar + 1);
  }
  std::vector<std::string> fields;
  // Mode 1 keeps any later bars in the second field: a|b|c gives a and b|c.
  if (mode == 1) {
    std::size_t bar = text.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    fields.emplace_back(text.substr(0, bar));
    fields.emplace_back(text.substr(bar + 1));
    return fields;
  }
  for (std::size_t bar; (bar = text.find('|')) != std::string_view::npos;) {
    fields.emplace_back(text.substr(0, bar));
    text.remove_prefix(bar + 1);
  }
  fields.emplace_back(text);
  return fields;
}

}  // namespace server
