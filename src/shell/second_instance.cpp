#include "shell/second_instance.h"

#include <cstdio>

#include <glib.h>
#include <nlohmann/json.hpp>

namespace shell {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at `at`, or 0 when it is ill-formed; for an
// ill-formed one, `consumed` is the length of its maximal subpart (at least 1), which is what
// one U+FFFD stands for.
std::size_t utf8_sequence_at(std::string_view bytes, std::size_t at, std::size_t& consumed) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t continuation = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead == 0xE0) {
    continuation = 2, low = 0xA0;
  } else if (lead == 0xED) {
    continuation = 2, high = 0x9F;  // no UTF-16 surrogates
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    continuation = 2;
  } else if (lead == 0xF0) {
    continuation = 3, low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3;
  } else if (lead == 0xF4) {
    continuation = 3, high = 0x8F;  // nothing above U+10FFFF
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

// The code point of a well-formed sequence.
char32_t decode_code_point(std::string_view sequence) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  if (sequence.size() == 1) return byte(0);
  char32_t value = byte(0) & (0x7F >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) value = (value << 6) | (byte(i) & 0x3F);
  return value;
}

// Line and paragraph separators count as unprintable too: the trace is one line.
bool is_printable(char32_t c) {
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_quoted(std::string& out, std::string_view argument) {
  std::string text = utf8_lossy(argument);
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t consumed = 0;
    std::size_t length = utf8_sequence_at(text, at, consumed);
    std::string_view sequence(text.data() + at, length);
    at += length;
    char32_t c = decode_code_point(sequence);
    switch (c) {
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (is_printable(c)) {
          out += sequence;
        } else {
          char code[16];
          std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(c));
          out += code;
        }
    }
  }
  out += '"';
}

}  // namespace

InstanceNames instance_names(std::string_view identifier) {
  std::string base(identifier);
  return {base + "-sim", base + "-sic", base + "-siw"};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t consumed = 0;
    std::size_t length = utf8_sequence_at(bytes, at, consumed);
    if (length == 0) {
      out += replacement_character;
      at += consumed;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

bool is_valid_utf8_text(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t consumed = 0;
    std::size_t length = utf8_sequence_at(bytes, at, consumed);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string second_start_text(std::string_view cwd, const std::vector<std::string>& args) {
  std::string text = is_valid_utf8_text(cwd) ? std::string(cwd) : std::string();
  for (const auto& argument : args) {
    text += '|';
    text += utf8_lossy(argument);
  }
  text += '\0';
  return text;
}

SecondStart decode_second_start(std::string_view bytes) {
  std::string text = utf8_lossy(bytes.substr(0, bytes.find('\0')));
  SecondStart start;
  std::size_t bar = text.find('|');
  start.cwd = text.substr(0, bar);
  while (bar != std::string::npos) {
    std::size_t next = text.find('|', bar + 1);
    start.args.push_back(text.substr(bar + 1, next == std::string::npos ? next : next - bar - 1));
    bar = next;
  }
  return start;
}

std::string second_instance_payload_json(const SecondStart& start) {
  nlohmann::ordered_json payload;
  payload["args"] = start.args;
  payload["cwd"] = start.cwd;
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string second_instance_line(std::string_view product_name, const SecondStart& start) {
  std::string line(product_name);
  line += ", [";
  for (std::size_t i = 0; i < start.args.size(); ++i) {
    if (i > 0) line += ", ";
    append_quoted(line, start.args[i]);
  }
  line += "], ";
  line += start.cwd;
  line += '\n';
  return line;
}

void on_second_instance(webshell::Shell& app, std::string_view product_name,
                        const SecondStart& start) {
  // One write of the whole line, so that lines of other threads never cut into it.
  std::string line = second_instance_line(product_name, start);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  app.emit_serialized("single-instance", second_instance_payload_json(start));
}

}  // namespace shell
