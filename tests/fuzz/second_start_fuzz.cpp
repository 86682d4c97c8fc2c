// The text that a second start sends, as the running instance receives it: any bytes decode,
// every piece is UTF-8 text, and the event's payload and the printed line are made from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
  shell::second_instance_line("Product", start);
  // What a second start sends for these pieces reads back as the same pieces (with no
  // argument at all the text cannot tell none from one empty one).
  if (start.args.empty()) return 0;
  shell::SecondStart again =
      shell::decode_second_start(shell::second_start_text(start.cwd, start.args));
  if (again.cwd != start.cwd || again.args != start.args) std::abort();
  return 0;
}
