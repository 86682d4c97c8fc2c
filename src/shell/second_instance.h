// The platform-free half of the instance guard: the guard's names, the text that a second
// start sends to the running instance, how the running instance reads it, and what it does
// with it (one printed line and the "single-instance" event to every window).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/core/shell.h"

namespace shell {

// The three names of the guard, each the application identifier and a suffix.
struct InstanceNames {
  std::string mutex_name;    // identifier + "-sim": the lock that one running instance holds
  std::string class_name;    // identifier + "-sic"
  std::string window_title;  // identifier + "-siw"
};
InstanceNames instance_names(std::string_view identifier);

// The second-start message's kind; messages of any other kind are answered and ignored.
constexpr std::uint32_t second_start_message_kind = 1542;

// The working directory and the command line of a second start.
struct SecondStart {
  std::vector<std::string> args;  // the program as it was started first
  std::string cwd;
};

// The text that a second start sends: the working directory, "|", the arguments joined by
// "|", and one NUL. A directory that is not valid UTF-8 is sent empty; in an argument, each
// invalid UTF-8 sequence becomes U+FFFD, as the receiver would read it anyway.
std::string second_start_text(std::string_view cwd, const std::vector<std::string>& args);

// How the running instance reads a message's bytes: up to the first NUL (all of them when
// there is none), each invalid UTF-8 sequence becoming U+FFFD, split at every "|": the first
// piece is the directory, the others the arguments. Defined for every byte string.
SecondStart decode_second_start(std::string_view bytes);

// The SecondInstancePayload as compact JSON: {"args": [...], "cwd": "..."}, in that order.
std::string second_instance_payload_json(const SecondStart& start);

// The line that the running instance prints: the product name, the arguments in list
// notation (each quoted, its backslashes and double quotes escaped), the directory, and a
// line feed; in arguments and directory alike, a character that would break or hide the line
// is written as an escape (webshell::trace_line).
std::string second_instance_line(std::string_view product_name, const SecondStart& start);

// Event-loop thread. Prints the line on standard output and sends "single-instance" with the
// payload to every window, with no source window.
void on_second_instance(webshell::Shell& app, std::string_view product_name,
                        const SecondStart& start);

}  // namespace shell
