// The shell's native dialogs: message box, OK/Cancel and Yes/No questions, open- and save-file
// choosers. Each is shown without blocking the event loop; its answer arrives in a callback.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace webshell {

enum class QuestionKind { message, ok_cancel, yes_no };

// The button that Enter takes and that has the focus when the question comes up. Cancel (No)
// is for a question whose OK loses the user's work, so that Enter, like Escape, keeps it.
enum class DefaultButton { ok, cancel };

// `answered(true)` for OK or Yes, false for Cancel, No or a dismissed box. A text that fits
// the screen stands in GTK's ordinary message box, sized to it; a longer one in a scrolling
// view bounded by the screen. A question that comes while others are up is placed beside them.
// The question comes up once its text has been made fit for showing on a worker thread,
// questions in the order they were asked; one whose `parent` goes meanwhile goes with it,
// unanswered, as a question shown over it does.
void show_question(GtkWindow* parent, QuestionKind kind, const std::string& title, std::string text,
                   std::function<void(bool)> answered,
                   DefaultButton default_button = DefaultButton::ok);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
};

struct FileDialogRequest {
  bool save = false;
  bool directory = false;  // open dialog only: pick folders
  bool multiple = false;   // open dialog only
  std::string title;
  std::string default_path;  // save dialog: a folder, a file name or both
  std::vector<FileFilter> filters;
};

// `picked` gets the chosen paths, or none when the user cancelled.
void show_file_dialog(GtkWindow* parent, const FileDialogRequest& request,
                      std::function<void(std::vector<std::string>)> picked);

}  // namespace webshell
