// Byte-level text rules that every subsystem shares: the UTF-8 test that outside text must pass
// before it is used, reading bytes as UTF-8 come what may, what a one-line trace may show, and
// ASCII lower case for names that are compared without regard to case.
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

// The bytes as one line of a trace: read as UTF-8 come what may, each character that is not
// printable in a line replaced by U+FFFD.
std::string trace_line(std::string_view bytes);

// The text with A-Z turned into a-z; every other byte stays as it is.
std::string ascii_lower(std::string_view text);

}  // namespace webshell
