// The user's Documents folder, the base of the folders that pages may use: the XDG documents
// folder, else $HOME/Documents.
#pragma once

#include <optional>
#include <string>

namespace webshell {

// The folder without a trailing separator ("/home/ann/Documents"); nothing when neither the
// XDG user folders nor HOME name one. Read from the environment of the process; GLib keeps
// what it read first, so a process sees one answer for its whole life.
std::optional<std::string> documents_folder();

// The same folder ending with the separator ("/home/ann/Documents/"), as the pages append
// names to it directly.
std::optional<std::string> documents_folder_with_separator();

}  // namespace webshell
