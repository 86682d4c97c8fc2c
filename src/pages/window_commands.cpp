/*
 * A fixed table of the six prompt windows and the commands built on it. A Prompt's value indexes
 * the table, and prompt_description turns an entry and a position into a window description that
 * carries every prompt's fixed behaviour. open_prompt hands that description to the shell. The
 * position and close commands reach the shell by window label only.
 */
#include "pages/window_commands.h"

#include <array>

namespace pages {
namespace {

// The entries must follow the order of the Prompt enumerators, because prompt_window indexes by
// the enumerator's value; reordering only one of the two would give a prompt another's page, title
// and size.
constexpr std::array<PromptWindow, 6> prompts{{
    {"settings", "settings.html", "Menu", 540, 340},
    {"file_creation", "file_creation.html", "New File Setup", 300, 210},
    {"modify_punch", "modify_punch.html", "Modify Punch", 380, 400},
    {"sync_data", "sync_data.html", "Sync Data", 320, 260},
    {"submit_sheet", "submit_sheet.html", "Submit Sheet", 320, 280},
    {"missing_timesheets_prompt", "missing_timesheets.html", "Missing Timesheets", 320, 420},
}};

}  // namespace

const PromptWindow& prompt_window(Prompt prompt) {
  return prompts[static_cast<std::size_t>(prompt)];
}

webshell::WindowDescription prompt_description(Prompt prompt, std::int32_t x, std::int32_t y) {
  const PromptWindow& p = prompt_window(prompt);
  webshell::WindowDescription d;
  d.label = std::string(p.label);
  d.page = std::string(p.page);
  d.title = std::string(p.title);
  d.inner_size = {p.width, p.height};
  d.position = webshell::LogicalPoint{static_cast<double>(x), static_cast<double>(y)};
  // A prompt keeps its size, cannot be minimised, maximised or closed from its frame (its page
  // closes it), stays above every other window and takes the focus.
  d.resizable = false;
  d.minimizable = false;
  d.maximizable = false;
  d.closable = false;
  d.always_on_top = true;
  d.focus = true;
  return d;
}

shell::Outcome open_prompt(webshell::Shell& app, Prompt prompt, std::int32_t x, std::int32_t y) {
  if (auto refusal = app.create_window(prompt_description(prompt, x, y)))
    return shell::failure(*refusal);
  return shell::success(nullptr);
}

shell::Outcome get_window_position(webshell::Shell& app, const std::string& window_name,
                                   const std::string& axis) {
  auto position = app.inner_position(window_name);
  if (!position)
    return shell::failure("no window with label `" + window_name +
                          "` is open, or its position is unknown");
  if (axis == "x") return shell::success(position->x);
  if (axis == "y") return shell::success(position->y);
  // Any axis other than "x" or "y" answers 0 rather than a failure.
  return shell::success(0);
}

shell::Outcome close_window(webshell::Shell& app, const std::string& window_name) {
  // The shell's answer is not looked at, so closing a label that is not open still reports
  // success.
  app.close_window(window_name);
  return shell::success(nullptr);
}

}  // namespace pages
