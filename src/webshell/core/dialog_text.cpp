/*
 * Turns any bytes into text that a dialog lays out in bounded steps, and cuts such text into
 * pieces. dialog_text makes the bytes valid UTF-8 with utf8_lossy first. It then walks the text
 * one character at a time, with a Paragraph that is reset at each line end, to drop long runs of
 * marks, replace controls and insert breaks. dialog_piece_end is separate and only looks at bytes:
 * at line ends and at the lead bytes of characters.
 */
#include "webshell/core/dialog_text.h"

#include <glib.h>

#include "webshell/core/plain_text.h"

namespace webshell {
namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool is_control(gunichar c) {
  return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F);
}

// The paragraph being written, for breaking it once it grows too long.
struct Paragraph {
  std::size_t characters = 0;
  std::size_t last_blank = std::string::npos;  // in the output
  std::size_t after_blank = 0;                 // characters written since that blank
  std::size_t marks_in_a_row = 0;

  void end() { *this = Paragraph{}; }
};

}  // namespace

std::string dialog_text(std::string_view bytes) {
  const std::string text = utf8_lossy(bytes);
  std::string out;
  // Reserves one extra byte for each break that may be inserted.
  out.reserve(text.size() + text.size() / dialog_paragraph_limit + 1);
  Paragraph paragraph;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); at < end;) {
    const char* next = g_utf8_next_char(at);
    const gunichar c = g_utf8_get_char(at);
    if (c == '\r' || c == '\n' || c == 0x2029) {
      // CR LF is consumed as one line end. A lone CR or LF becomes "\n", while U+2029 is kept as
      // its own bytes.
      if (c == '\r' && next < end && *next == '\n') ++next;
      out.append(c == 0x2029 ? std::string_view(at, next - at) : "\n");
      paragraph.end();
      at = next;
      continue;
    }
    const bool mark = g_unichar_ismark(c);
    paragraph.marks_in_a_row = mark ? paragraph.marks_in_a_row + 1 : 0;
    // The 17th mark in a row and each one after it are skipped before they are counted as
    // characters.
    if (paragraph.marks_in_a_row > dialog_mark_run_limit) {
      at = next;
      continue;
    }
    // Reached before the 2001st character is written. If a blank lies within the last 500
    // characters, it becomes the line end, and the characters after it start the new paragraph.
    // For example, a blank followed by 300 characters gives a count of 300.
    if (paragraph.characters == dialog_paragraph_limit) {
      if (paragraph.last_blank != std::string::npos &&
          paragraph.after_blank <= dialog_paragraph_limit / 4) {
        out[paragraph.last_blank] = '\n';
        paragraph.characters = paragraph.after_blank;
      } else {
        out += '\n';
        paragraph.characters = 0;
      }
      paragraph.last_blank = std::string::npos;
    }
    if (c == ' ' || c == '\t') {
      // Records the index that the blank byte is about to take, so that a later break can
      // overwrite it in place.
      paragraph.last_blank = out.size();
      paragraph.after_blank = 0;
    } else {
      ++paragraph.after_blank;
    }
    ++paragraph.characters;
    if (is_control(c))
      out += replacement;
    else
      out.append(at, next);
    at = next;
  }
  return out;
}

std::size_t dialog_piece_end(std::string_view text, std::size_t at, std::size_t budget) {
  if (at >= text.size()) return text.size();
  if (budget == 0) budget = 1;
  if (text.size() - at <= budget) return text.size();
  // Example: text "ab\ncd" with at 0 and budget 4 is longer than the budget, and rfind finds the
  // '\n' at 2, so the piece ends at 3.
  std::size_t line_end = text.rfind('\n', at + budget - 1);
  if (line_end != std::string_view::npos && line_end >= at) return line_end + 1;
  std::size_t cut = at + budget;
  // Back to the first byte of a character; a piece holds at least one.
  while (cut > at && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // A single character longer than the budget is kept whole. For example, "é" (2 bytes) with
  // budget 1 backs up to at, then moves forward to 2.
  if (cut == at) {
    cut = at + 1;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  }
  return cut;
}

}  // namespace webshell
