#include "webshell/core/plain_text.h"

#include <cstdio>

#include <glib.h>

namespace webshell {

namespace {

// The length of the well-formed sequence at `at`, or 0 when it is ill-formed; then `consumed`
// is the length of its maximal well-formed prefix (at least 1), what one U+FFFD stands for.
std::size_t sequence_at(std::string_view bytes, std::size_t at, std::size_t& consumed) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t continuation = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 0; k < continuation; ++k) {
    std::size_t i = at + 1 + k;
    if (i >= bytes.size()) return 0;
    unsigned char c = byte(i);
    if (c < (k == 0 ? low : 0x80) || c > (k == 0 ? high : 0xBF)) return 0;
    consumed = i - at + 1;
  }
  return continuation + 1;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  std::size_t at = 0, consumed = 0;
  while (at < bytes.size()) {
    std::size_t length = sequence_at(bytes, at, consumed);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0, consumed = 0;
  while (at < bytes.size()) {
    std::size_t length = sequence_at(bytes, at, consumed);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      at += consumed;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

bool is_printable_in_line(char32_t c) {
  const auto u = static_cast<gunichar>(c);
  GUnicodeType type = g_unichar_type(u);
  return g_unichar_isprint(u) && type != G_UNICODE_LINE_SEPARATOR &&
         type != G_UNICODE_PARAGRAPH_SEPARATOR;
}

std::string trace_line(std::string_view bytes) {
  const std::string text = utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  // By the length, not to the first NUL, which is a character of the text (and unprintable).
  for (const char* at = text.data(); at < text.data() + text.size();) {
    const char* next = g_utf8_next_char(at);
    const gunichar c = g_utf8_get_char(at);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (is_printable_in_line(c)) {
          out.append(at, next);
        } else {
          char code[16];
          std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(c));
          out += code;
        }
    }
    at = next;
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace webshell
