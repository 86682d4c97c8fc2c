#pragma once

#include <string>
#include <vector>

namespace shell {

// The words this process was started with, the program first, as the system keeps them (so
// that code far from main, the instance guard and the restart after an update, can read them).
// Never empty: without the system's record it holds the name the program was started by.
std::vector<std::string> own_command_line();

}  // namespace shell
