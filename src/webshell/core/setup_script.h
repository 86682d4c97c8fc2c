// The script that the shell installs at document start in every page of its own scheme: the
// message channel with the invoke key, answers, events, and alert/confirm through the shell.
#pragma once

#include <string>

namespace webshell {

// The scheme of the shell's embedded pages, and the one origin that may call the shell.
inline constexpr const char* page_scheme = "tallyhall";
inline constexpr const char* page_origin = "tallyhall://localhost";
// The name of the WebKit script-message handler the pages post to.
inline constexpr const char* message_channel = "tallyhall";

std::string setup_script(const std::string& invoke_key, const std::string& window_label,
                         const std::string& separator);

// A fresh invoke key for this process: 32 random bytes from the system, as hex.
std::string make_invoke_key();

}  // namespace webshell
