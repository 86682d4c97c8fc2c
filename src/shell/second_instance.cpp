/*
 * Builds the text that a second start sends and reads it back, then turns a received start into a
 * printed line and a window event. second_start_text packs the directory and arguments into
 * bar-separated, NUL-ended text; decode_second_start splits such bytes into a SecondStart;
 * on_second_instance prints the line from second_instance_line and emits the JSON from
 * second_instance_payload_json.
 */
#include "shell/second_instance.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "webshell/core/plain_text.h"

namespace shell {
namespace {

// An argument in double quotes, each backslash and double quote preceded by a backslash and
// the rest written as every line writes text.
void append_quoted(std::string& out, std::string_view argument) {
  // Escaping comes before trace_line, so the escapes that trace_line itself writes are not
  // doubled.
  std::string text;
  text.reserve(argument.size());
  for (char c : argument) {
    if (c == '\\' || c == '"') text += '\\';
    text += c;
  }
  out += '"';
  out += webshell::trace_line(text);
  out += '"';
}

}  // namespace

InstanceNames instance_names(std::string_view identifier) {
  std::string base(identifier);
  // E.g. "app" gives "app-sim", "app-sic" and "app-siw".
  return {base + "-sim", base + "-sic", base + "-siw"};
}

std::string second_start_text(std::string_view cwd, const std::vector<std::string>& args) {
  std::string text = webshell::is_utf8(cwd) ? std::string(cwd) : std::string();
  for (const auto& argument : args) {
    text += '|';
    text += webshell::utf8_lossy(argument);
  }
  // The NUL ends the message for decode_second_start, which reads only up to the first one.
  text += '\0';
  return text;
}

SecondStart decode_second_start(std::string_view bytes) {
  std::string text = webshell::utf8_lossy(bytes.substr(0, bytes.find('\0')));
  SecondStart start;
  std::size_t bar = text.find('|');
  // With no bar, bar is npos, the whole text is the directory and the loop adds no arguments.
  start.cwd = text.substr(0, bar);
  while (bar != std::string::npos) {
    std::size_t next = text.find('|', bar + 1);
    // For the last piece next is npos and substr runs to the end; e.g. "/home|a|b" gives cwd
    // "/home" and args "a" and "b".
    start.args.push_back(text.substr(bar + 1, next == std::string::npos ? next : next - bar - 1));
    bar = next;
  }
  return start;
}

std::string second_instance_payload_json(const SecondStart& start) {
  nlohmann::ordered_json payload;
  payload["args"] = start.args;
  payload["cwd"] = start.cwd;
  // The replace handler writes invalid UTF-8 as U+FFFD instead of throwing.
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
  // The directory is escaped by trace_line but, unlike the arguments, not quoted.
  line += webshell::trace_line(start.cwd);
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
