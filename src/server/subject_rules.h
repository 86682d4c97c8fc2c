// What a subject that the client subscribes, requests or publishes on must be when text from
// outside (the log-in name, a reply's transaction id) goes into it: tokens that the server's
// protocol reads as one subject and that no wildcard can widen.
#pragma once

#include <cstddef>
#include <string_view>

namespace server {

// The longest subject sent, in bytes: far below the server's limit for a protocol line
// (4,096 bytes by default), and room for a log-in name of about 200 bytes in the longest
// reply subject.
inline constexpr std::size_t max_subject_bytes = 256;

// One token: not empty, at most max_subject_bytes, UTF-8 text of visible characters only (no
// white space of any kind, no control or format character, NUL included), and none of ".",
// which would split it, and "*" and ">", the wildcards.
bool is_subject_token(std::string_view token);

// A subject to publish or listen on literally: at most max_subject_bytes, and every piece
// between two "." a token.
bool is_literal_subject(std::string_view subject);

}  // namespace server
