#include "shell/command_dispatcher.h"

#include <exception>

#include "shell/async_command_task.h"
#include "shell/read_arguments.h"

namespace shell {

void command_dispatcher(CommandMessage message, AnswerHandle answer) {
  const CommandSpec* command = find_command(message.name);
  if (command == nullptr) {
    send_answer(answer, failure("command " + message.name + " not found"));
    return;
  }
  if (command->runs == Runs::task) {
    start_async_command_task(*command, std::move(message), std::move(answer));
    return;
  }
  ArgumentsRead read = read_arguments(*command, message);
  if (!read.error.empty()) {
    send_answer(answer, failure(std::move(read.error)));
    return;
  }
  Outcome outcome;
  try {
    outcome = command->at_once(read.values);
  } catch (const std::exception& e) {
    // A body reports its failures as values; this only keeps an unforeseen one from ending
    // the event loop.
    outcome = failure(std::string("command ") + message.name + " failed: " + e.what());
  }
  send_answer(answer, std::move(outcome));
}

}  // namespace shell
