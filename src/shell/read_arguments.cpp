/*
 * Reads each of the command's keys in row order with read_argument, stopping at the first failure
 * with its error and the values read before it.
 */
#include "shell/read_arguments.h"

namespace shell {

ArgumentsRead read_arguments(const CommandSpec& command, const CommandMessage& message) {
  ArgumentsRead read;
  read.values.reserve(command.keys.size());
  for (const KeySpec& key : command.keys) {
    ArgumentRead one = read_argument(message, key.key, key.kind);
    if (!one.value) {
      read.error = std::move(one.error);
      return read;
    }
    read.values.push_back(std::move(*one.value));
  }
  return read;
}

}  // namespace shell
