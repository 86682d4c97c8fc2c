// Reading a command's keys in the order of its row, stopping at the first that fails.
#pragma once

#include "shell/command_table.h"

namespace shell {

struct ArgumentsRead {
  Arguments values;
  std::string error;  // set when a key failed; the values are then incomplete
};

ArgumentsRead read_arguments(const CommandSpec& command, const CommandMessage& message);

}  // namespace shell
