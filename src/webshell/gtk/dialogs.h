// The shell's native dialogs: message box, OK/Cancel and Yes/No questions, open- and save-file
// choosers. Each is shown without blocking the event loop; its answer arrives in a callback.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace webshell {

enum class QuestionKind { message, ok_cancel, yes_no };

// `answered(true)` for OK or Yes, false for Cancel, No or a dismissed box.
void show_question(GtkWindow* parent, QuestionKind kind, const std::string& title,
                   const std::string& text, std::function<void(bool)> answered);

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
