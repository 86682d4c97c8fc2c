// One page call as the dispatcher receives it, and what answers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/command_outcome.h"
#include "webshell/core/shell.h"

namespace shell {

struct CommandMessage {
  std::string name;
  nlohmann::json arguments = nlohmann::json::object();  // every key but the shell's own
  webshell::Shell* app = nullptr;                       // the application handle
  webshell::WindowRef caller;
};

struct AnswerHandle {
  webshell::Shell* app = nullptr;
  webshell::WindowRef caller;
  std::uint32_t success_id = 0;  // the page's "callback"
  std::uint32_t error_id = 0;    // the page's "error"
};

enum class ArgumentKind {
  string,        // the text, handed over to the body
  string_view,   // the text, read in place while the body runs
  string_array,  // a JSON array of strings, possibly empty
  int32,         // a JSON number without fraction or exponent, in the 32-bit signed range
  boolean,
  app_handle,  // never read from the arguments: the calling window's application handle
};

using ArgumentValue = std::variant<std::string, std::string_view, std::vector<std::string>,
                                   std::int32_t, bool, webshell::Shell*>;

struct ArgumentRead {
  std::optional<ArgumentValue> value;
  std::string error;  // the argument-error text when there is no value
};

// Reads one argument by key and kind. Leaves the message as it is, so a key may be read again.
ArgumentRead read_argument(const CommandMessage& message, std::string_view key, ArgumentKind kind);

// Delivers one answer to the calling window's page; callable from any thread.
void send_answer(const AnswerHandle& answer, Outcome outcome);

}  // namespace shell
