#include "webshell/gtk/dialogs.h"

#include <algorithm>
#include <cctype>

#include "webshell/core/plain_text.h"

namespace webshell {
namespace {

template <typename Callback>
struct Pending {
  Callback callback;
};

template <typename Callback>
void free_pending(gpointer data, GClosure*) {
  delete static_cast<Pending<Callback>*>(data);
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

void show_question(GtkWindow* parent, QuestionKind kind, const std::string& title,
                   const std::string& text, std::function<void(bool)> answered) {
  GtkButtonsType buttons = kind == QuestionKind::message     ? GTK_BUTTONS_OK
                           : kind == QuestionKind::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                                                             : GTK_BUTTONS_YES_NO;
  GtkMessageType type = kind == QuestionKind::message ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // A prompt stays above every other window; its dialogs must not hide beneath it.
  if (parent != nullptr && gtk_window_get_transient_for(GTK_WINDOW(dialog)) == nullptr)
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // A question of the program's own has no window to stand over: the middle of the screen.
  if (parent == nullptr) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // Enter takes the first button (OK, Yes), as message boxes do on other desktops.
  gtk_dialog_set_default_response(
      GTK_DIALOG(dialog), kind == QuestionKind::yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  using Callback = std::function<void(bool)>;
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending<Callback>*>(data);
        Callback done = std::move(p->callback);
        p->callback = nullptr;
        gtk_widget_destroy(GTK_WIDGET(d));
        if (done) done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
      }),
      new Pending<Callback>{std::move(answered)}, free_pending<Callback>, GConnectFlags{});
  // The text can be selected and copied (an error to pass on, release notes); the focus starts
  // on the default button, so that the text is not selected from the start.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* l = labels; l != nullptr; l = l->next)
    if (GTK_IS_LABEL(l->data)) gtk_label_set_selectable(GTK_LABEL(l->data), TRUE);
  g_list_free(labels);
  gtk_widget_show(dialog);
  if (GtkWidget* button = gtk_dialog_get_widget_for_response(
          GTK_DIALOG(dialog), kind == QuestionKind::yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK))
    gtk_widget_grab_focus(button);
  gtk_window_present(GTK_WINDOW(dialog));
}

void show_file_dialog(GtkWindow* parent, const FileDialogRequest& request,
                      std::function<void(std::vector<std::string>)> picked) {
  GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = request.title;
  if (title.empty())
    title = request.save ? "Save File" : request.directory ? "Open Folder" : "Open File";
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                  request.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  if (!request.save) gtk_file_chooser_set_select_multiple(chooser, request.multiple ? TRUE : FALSE);
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      if (ext == "*") {
        gtk_file_filter_add_pattern(filter, "*");
        continue;
      }
      // File names on Linux are case-sensitive; a filter for "qmrk" should still show "X.QMRK".
      gtk_file_filter_add_pattern(filter, ("*." + ascii_lower(ext)).c_str());
      gtk_file_filter_add_pattern(filter, ("*." + upper(ext)).c_str());
      if (ascii_lower(ext) != ext && upper(ext) != ext)
        gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!request.default_path.empty()) {
    const std::string& p = request.default_path;
    if (g_file_test(p.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (request.save) {
      gchar* folder = g_path_get_dirname(p.c_str());
      gchar* name = g_path_get_basename(p.c_str());
      if (p.find('/') != std::string::npos) gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(folder);
      g_free(name);
    } else {
      gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  }
  using Callback = std::function<void(std::vector<std::string>)>;
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending<Callback>*>(data);
        std::vector<std::string> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          for (GSList* f = files; f != nullptr; f = f->next) {
            paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
          }
          g_slist_free(files);
        }
        Callback done = std::move(p->callback);
        p->callback = nullptr;
        gtk_widget_destroy(GTK_WIDGET(d));
        if (done) done(std::move(paths));
      }),
      new Pending<Callback>{std::move(picked)}, free_pending<Callback>, GConnectFlags{});
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace webshell
