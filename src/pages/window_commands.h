// The commands that open the prompt windows, tell where a window lies and close a window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/command_outcome.h"
#include "webshell/core/shell.h"

namespace pages {

// One prompt window: its fixed label, page, title and size.
struct PromptWindow {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  double width;
  double height;
};

enum class Prompt {
  settings,
  file_creation,
  modify_punch,
  sync_data,
  submit_sheet,
  missing_timesheets
};

const PromptWindow& prompt_window(Prompt prompt);

// The description of a prompt placed with its frame's top-left corner at (x, y) logical pixels.
webshell::WindowDescription prompt_description(Prompt prompt, std::int32_t x, std::int32_t y);

// Hands the prompt to the shell and answers null without waiting for the window to appear.
shell::Outcome open_prompt(webshell::Shell& app, Prompt prompt, std::int32_t x, std::int32_t y);

shell::Outcome get_window_position(webshell::Shell& app, const std::string& window_name,
                                   const std::string& axis);
shell::Outcome close_window(webshell::Shell& app, const std::string& window_name);

}  // namespace pages
