// The 24 commands of the pages: name, how each runs, its keys in reading order and its body.
#pragma once

#include <span>
#include <string_view>

#include <asio/awaitable.hpp>

#include "shell/command_message.h"

namespace shell {

using Arguments = std::vector<ArgumentValue>;

enum class Runs { at_once, task };

struct KeySpec {
  std::string_view key;
  ArgumentKind kind;
};

struct CommandSpec {
  std::string_view name;
  Runs runs;
  std::span<const KeySpec> keys;
  Outcome (*at_once)(Arguments& args);               // Runs::at_once
  asio::awaitable<Outcome> (*task)(Arguments args);  // Runs::task
  // Runs::task: the end of the program waits for the task, however long it runs (end_process).
  // Only the submission: cut part-way, it leaves the service a sheet without its end marker.
  // The other tasks only read, and their answers have nowhere to go once the windows are gone.
  bool awaited_at_end = false;
};

std::span<const CommandSpec> command_table();

// The command with exactly this name, or null. Allocates nothing: only names of the same
// length are compared.
const CommandSpec* find_command(std::string_view name);

}  // namespace shell
