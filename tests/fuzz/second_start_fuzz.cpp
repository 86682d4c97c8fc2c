// The text that a second start sends, as the running instance receives it: any bytes decode,
// every piece is UTF-8 text, and the event's payload and the printed line, always one line,
// are made from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/second_instance.h"
#include "webshell/core/json_reader.h"
#include "webshell/core/plain_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  shell::SecondStart start = shell::decode_second_start(bytes);
  if (!webshell::is_utf8(start.cwd)) std::abort();
  for (const auto& arg : start.args)
    if (!webshell::is_utf8(arg)) std::abort();
  webshell::JsonRead payload = webshell::read_json(shell::second_instance_payload_json(start));
  if (!payload || payload.value->at("args").size() != start.args.size()) std::abort();
  // One line whatever came: its only line feed at its end, and no other control character
  // (C0, DEL or C1) that could end it or move a terminal's cursor.
  std::string line = shell::second_instance_line("Product", start);
  if (line.empty() || line.back() != '\n') std::abort();
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    unsigned char next = static_cast<unsigned char>(line[i + 1]);
    if (c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F)) std::abort();
  }
  // What a second start sends for these pieces reads back as the same pieces (with no
  // argument at all the text cannot tell none from one empty one).
  if (start.args.empty()) return 0;
  shell::SecondStart again =
      shell::decode_second_start(shell::second_start_text(start.cwd, start.args));
  if (again.cwd != start.cwd || again.args != start.args) std::abort();
  return 0;
}
