// A page call's arguments of any JSON text, read for every command of the table by its keys
// and kinds, and every key read once more to see the same outcome.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/command_table.h"
#include "shell/read_arguments.h"
#include "webshell/core/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  webshell::JsonRead read = webshell::read_json(text);
  if (!read) return 0;
  for (const shell::CommandSpec& command : shell::command_table()) {
    shell::CommandMessage message{std::string(command.name), *read.value, nullptr, {}};
    shell::ArgumentsRead first = shell::read_arguments(command, message);
    shell::ArgumentsRead again = shell::read_arguments(command, message);
    if (first.error != again.error || first.values.size() != again.values.size()) std::abort();
    if (first.error.empty() && first.values.size() != command.keys.size()) std::abort();
    if (!first.error.empty() && !first.error.starts_with("invalid args `")) std::abort();
  }
  return 0;
}
