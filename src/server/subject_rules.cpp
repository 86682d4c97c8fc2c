#include "server/subject_rules.h"

#include <glib.h>

#include "webshell/core/plain_text.h"

namespace server {

bool is_subject_token(std::string_view token) {
  if (token.empty() || token.size() > max_subject_bytes || !webshell::is_utf8(token)) return false;
  const char* end = token.data() + token.size();
  for (const char* at = token.data(); at < end; at = g_utf8_next_char(at)) {
    gunichar c = g_utf8_get_char(at);
    // The protocol splits its lines at ASCII space and tab and ends them at CR LF; the rest of
    // the white space and the invisible characters are refused too, as no log-in name or id
    // holds them and they would make a subject that reads like another one.
    if (c == '.' || c == '*' || c == '>') return false;
    if (!g_unichar_isgraph(c) || g_unichar_isspace(c)) return false;
  }
  return true;
}

bool is_literal_subject(std::string_view subject) {
  if (subject.size() > max_subject_bytes) return false;
  for (std::size_t start = 0;;) {
    std::size_t dot = subject.find('.', start);
    if (!is_subject_token(subject.substr(start, dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace server
