// Byte-level text rules that every subsystem shares: the UTF-8 test that outside text must pass
// before it is used, reading bytes as UTF-8 come what may, how a line that the program writes
// shows any text, and ASCII lower case for names that are compared without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace webshell {

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past
// U+10FFFF. A NUL byte is a character like any other.
bool is_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by one U+FFFD: a maximal prefix
// of a well-formed sequence counts as one, any other stray byte as one on its own.
std::string utf8_lossy(std::string_view bytes);

// GLib's printable test (not control, format, unassigned or surrogate), with line and paragraph
// separators counted as unprintable too: a text of printable characters is one line.
bool is_printable_in_line(char32_t c);

// The bytes as one line of what the program writes to standard output or standard error, so
// that text from outside (a version, a reason, a server's message, a path, an argument) can
// neither end the line, forge the next one nor hide or rewrite what a terminal shows: read as
// UTF-8 come what may, and each character that is not printable in a line written as an
// escape: "\t", "\r", "\n" and "\0" for tab, carriage return, line feed and NUL; for any
// other "\u{", its code in lower-case hexadecimal and "}" (ESC is "\u{1b}"). Everything else
// stands as it is, backslashes too, so that fixed texts and paths read as before; an escape is
// therefore told from the same characters in the text only by where the text came from.
std::string trace_line(std::string_view bytes);

// The text with A-Z turned into a-z; every other byte stays as it is.
std::string ascii_lower(std::string_view text);

}  // namespace webshell
