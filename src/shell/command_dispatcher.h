// The back end's one handler of page calls: matches the name, runs the command at once or
// starts its task, and sees to it that every call is answered exactly once.
#pragma once

#include "shell/command_message.h"

namespace shell {

// Called by the window shell on the event-loop thread, once per page call.
void command_dispatcher(CommandMessage message, AnswerHandle answer);

}  // namespace shell
