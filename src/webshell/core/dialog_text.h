// What a dialog of the shell shows of a text that may come from outside (release notes, a
// page's message): any size and any characters, made into a text that a text widget lays out
// in bounded steps and draws as the user expects, and handed to it in pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webshell {

// The longest paragraph (characters between two line ends) that a dialog lays out in one go:
// a text widget lays out a paragraph whole, so one line of a megabyte held the event loop for
// seconds.
inline constexpr std::size_t dialog_paragraph_limit = 2000;
// The most combining marks that a dialog draws in a row after one character; a run of
// hundreds makes one cluster that is slow to shape and draws over the lines around it.
inline constexpr std::size_t dialog_mark_run_limit = 16;

// The text as a dialog shows it:
// - read as UTF-8 come what may, each ill-formed sequence one U+FFFD;
// - CR LF and a lone CR end a line as LF does;
// - NUL, the other C0 controls but tab and line feed, DEL and the C1 controls are each shown
//   as U+FFFD;
// - combining marks past `dialog_mark_run_limit` in a row are left out;
// - a paragraph longer than `dialog_paragraph_limit` characters is broken there, at its last
//   blank when that lies within the last quarter, else at that character. U+2029 ends a
//   paragraph as a line end does.
std::string dialog_text(std::string_view bytes);

// Where the piece of `text` that starts at `at` ends when it is to hold at most `budget`
// bytes: after the last line end within them, or when there is none at the last character
// boundary; at least one character, and at most the end of the text.
std::size_t dialog_piece_end(std::string_view text, std::size_t at, std::size_t budget);

}  // namespace webshell
