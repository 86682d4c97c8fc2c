// Turning a page's shortcut text ("CommandOrControl+S", "Delete") into the accelerator text
// that keybinder takes ("<Ctrl>s", "Delete").
#pragma once

#include <optional>
#include <string>

namespace webshell {

// Nothing when a part of the text is not a modifier or key that the shell knows.
std::optional<std::string> accelerator_for(const std::string& shortcut);

}  // namespace webshell
