/*
 * Builds the event payloads as compact JSON text by hand. append_json_string writes one string
 * literal: it copies each run of bytes that needs no escape in a single append, and escapes only
 * the quote, the backslash and bytes below 0x20. Bytes from 0x80 up pass through unchanged, which
 * keeps UTF-8 text whole. The two serializers wrap such literals in a one-key object.
 */
#include "timesheet/sheet_payloads.h"

namespace timesheet {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;  // start of the run of characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.append(text, plain, text.size() - plain);
  out.push_back('"');
}

std::string serialize_week_end_date_payload(std::string_view date) {
  std::string out = "{\"date\":";
  append_json_string(out, date);
  out.push_back('}');
  return out;
}

std::string serialize_add_row_payload(const std::vector<std::string_view>& row) {
  // Ten is the length of {"row":[ plus ]}, and each field adds its two quotes and a comma, so a
  // row with no escapes fits the reservation without growing.
  std::size_t size = 10;
  for (std::string_view field : row) size += field.size() + 3;
  std::string out;
  out.reserve(size);
  out += "{\"row\":[";
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_json_string(out, row[i]);
  }
  out += "]}";
  return out;
}

}  // namespace timesheet
