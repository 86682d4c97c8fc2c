// The script that the shell installs at document start in every page of its own scheme: the
// message channel with the invoke key, answers, events, and alert/confirm through the shell;
// and the functions through which the shell hands a page its events and answers.
#pragma once

#include <string>
#include <string_view>

namespace webshell {

// The scheme of the shell's embedded pages, and the one origin that may call the shell.
inline constexpr const char* page_scheme = "tallyhall";
inline constexpr const char* page_origin = "tallyhall://localhost";
// The name of the WebKit script-message handler the pages post to.
inline constexpr const char* message_channel = "tallyhall";

std::string setup_script(const std::string& invoke_key, const std::string& window_label,
                         const std::string& separator);

// How the shell hands a page its events and answers: by calling a function whose text never
// changes, with what it carries as arguments (JSON text that the page parses). Carried inside
// the text of a script of its own, every event or answer left the web process larger after it
// had run (a relayed second start of 4 MiB, by some 5 MiB each time, never given back); the
// page's engine compiles each body once, and the arguments are garbage after the call.
//
// Called with `name` (the events' name), `source` (the sending window's label, "" for the back
// end) and `payloads` (a JSON array text of the events' payloads, in delivery order). A page
// takes one call as one task, so a run of events in one call reaches it without a layout
// between any two.
extern const char* const event_function_body;
// Called with `id` (the page's answer identifier, a number) and `value` (the answer as JSON
// text).
extern const char* const answer_function_body;

// Builds the `payloads` argument: append_payload adds one compact JSON text to the array
// (begun when `payloads` is empty), close_payloads ends it.
void append_payload(std::string& payloads, std::string_view payload_json);
void close_payloads(std::string& payloads);
// The `payloads` argument of one event.
std::string single_payload(std::string_view payload_json);

// A fresh invoke key for this process: 32 random bytes from the system, as hex.
std::string make_invoke_key();

}  // namespace webshell
