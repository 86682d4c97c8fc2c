// The script that the shell installs at document start in every page of its own scheme: the
// message channel with the invoke key, answers, events, and alert/confirm through the shell.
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

// Scripts that hand events to a page's setup script. A page takes a whole script as one task,
// so a run of events sent in one script reaches it without a layout between any two. The event
// name, the source window's label (or null) and the payload are JSON texts, which are script
// expressions. An event script is begun by add_event_call and run once end_event_script has
// closed it.
void add_event_call(std::string& script, std::string_view event_json, std::string_view source_json,
                    std::string_view payload_json);
void end_event_script(std::string& script);
// The closed script of one event.
std::string event_script(std::string_view event_json, std::string_view source_json,
                         std::string_view payload_json);

// A fresh invoke key for this process: 32 random bytes from the system, as hex.
std::string make_invoke_key();

}  // namespace webshell
