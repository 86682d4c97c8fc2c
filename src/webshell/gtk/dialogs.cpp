#include "webshell/gtk/dialogs.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <string>
#include <vector>

#include "webshell/core/dialog_layout.h"
#include "webshell/core/dialog_text.h"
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

ScreenBox screen_box(const GdkRectangle& r) {
  return ScreenBox{r.x, r.y, r.width, r.height};
}

// The smallest work area of the display's monitors (the screen without panels and docks): a
// dialog that fits it fits on whichever monitor it lands.
ScreenBox smallest_work_area(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  ScreenBox smallest;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    if (smallest.width == 0 || area.width < smallest.width) smallest.width = area.width;
    if (smallest.height == 0 || area.height < smallest.height) smallest.height = area.height;
  }
  if (smallest.width <= 0 || smallest.height <= 0) smallest = {0, 0, 640, 480};
  return smallest;
}

// A dialog's text going into its buffer, one piece per turn of the event loop.
struct TextFeed {
  GtkTextBuffer* buffer = nullptr;  // a reference of its own
  std::string text;
  std::size_t at = 0;
  guint source = 0;  // the idle source while pieces are left
};

// What a piece costs is its layout, which the text view does in a turn of its own before the
// next piece goes in (its validation runs at a higher priority than the feed): 16 KiB of
// notes took 10 ms to shape on an idle machine, and an answer of a page passes the event loop
// several times, each time behind what runs then. 4 KiB are laid out in 2 to 5 ms; a piece
// that is all line ends goes in as fast (a text buffer takes a million lines a second).
constexpr std::size_t feed_piece_bytes = 4 * 1024;

void feed_piece(TextFeed& feed) {
  std::size_t end = dialog_piece_end(feed.text, feed.at, feed_piece_bytes);
  GtkTextIter tail;
  gtk_text_buffer_get_end_iter(feed.buffer, &tail);
  gtk_text_buffer_insert(feed.buffer, &tail, feed.text.data() + feed.at,
                         static_cast<gint>(end - feed.at));
  feed.at = end;
}

// How tall `text` is when a text view lays it out in `width` pixels.
int laid_out_height(GtkWidget* view, const std::string& text, int width) {
  PangoLayout* layout = gtk_widget_create_pango_layout(view, nullptr);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  int laid_out_width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &laid_out_width, &height);
  g_object_unref(layout);
  return height;
}

// The text in the message box's own label, as GTK shows a message, when the box sized to it
// fits the work area (`box_fits`); a text past `box_text_limit` is not laid out to find out.
// The label can be selected and copied (an error to pass on).
bool put_text_in_label(GtkWidget* dialog, const std::string& shown, const ScreenBox& area) {
  if (shown.size() > box_text_limit) return false;
  g_object_set(dialog, "text", shown.c_str(), nullptr);
  GtkWidget* message_area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* labels = gtk_container_get_children(GTK_CONTAINER(message_area));
  for (GList* l = labels; l != nullptr; l = l->next)
    if (GTK_IS_LABEL(l->data)) gtk_label_set_selectable(GTK_LABEL(l->data), TRUE);
  g_list_free(labels);
  GtkRequisition natural;
  gtk_widget_get_preferred_size(dialog, nullptr, &natural);
  if (box_fits(natural.width, natural.height, area)) return true;
  g_object_set(dialog, "text", "", nullptr);
  return false;
}

// A copy from a dialog's text view takes the selected text as plain text. GTK's own copy
// first copies the selection, tags and all, into a second buffer, in one go: ctrl+a, ctrl+c in
// a megabyte of notes held the event loop for a tenth of a second.
void copy_as_plain_text(GtkTextView* view, gpointer) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextIter start;
  GtkTextIter end;
  if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) {
    gchar* selected = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    gtk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD),
                           selected, -1);
    g_free(selected);
  }
  g_signal_stop_emission_by_name(view, "copy-clipboard");
}

// The dialog's text in a read-only text view that wraps and scrolls, in place of the message
// box's labels: for a text too long for the screen. A label lays out and measures its whole
// text at once, again at every size request: release notes of 20,000 lines held the event
// loop for over a minute in a dialog taller than the screen. A text view lays out only what is
// shown and validates the rest in steps of its own; the text goes in in pieces; and the view's
// height is bounded by the screen, so the buttons stay in sight.
void add_message_view(GtkWidget* dialog, std::string shown, const ScreenBox& work_area) {
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* l = labels; l != nullptr; l = l->next) {
    gtk_widget_hide(GTK_WIDGET(l->data));
    gtk_widget_set_no_show_all(GTK_WIDGET(l->data), TRUE);
  }
  g_list_free(labels);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  // The scroll bar is always drawn, so that more text below is seen to be there.
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  // Three fifths of the screen's height leave the rest for the title bar, the dialog's margins
  // and its buttons even on a small screen.
  const int most_height = work_area.height * 3 / 5;
  const int width = std::min(520, work_area.width * 9 / 10);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), most_height);
  gtk_widget_set_size_request(scrolled, width, -1);

  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  g_signal_connect(view, "copy-clipboard", G_CALLBACK(copy_as_plain_text), nullptr);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
  gtk_widget_show_all(scrolled);

  auto* feed = new TextFeed;
  feed->buffer = GTK_TEXT_BUFFER(g_object_ref(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))));
  feed->text = std::move(shown);
  // The first piece is there when the dialog is first drawn.
  feed_piece(*feed);
  // The dialog is placed by the size it asks for when it is shown, before the view has laid
  // out any line, and would grow past the screen's edge after: it is given its height now.
  // A text longer than the first piece is never shorter than the view.
  gtk_scrolled_window_set_min_content_height(
      GTK_SCROLLED_WINDOW(scrolled),
      feed->at < feed->text.size()
          ? most_height
          : std::min(most_height, laid_out_height(view, feed->text, width)));
  if (feed->at < feed->text.size())
    feed->source = g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* f = static_cast<TextFeed*>(data);
          feed_piece(*f);
          if (f->at < f->text.size()) return G_SOURCE_CONTINUE;
          f->source = 0;
          return G_SOURCE_REMOVE;
        },
        feed);
  // The feed stops when the dialog goes (answered, or with its parent), and is freed with the
  // handler after that.
  g_signal_connect_data(
      dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* f = static_cast<TextFeed*>(data);
        if (f->source != 0) g_source_remove(f->source);
        f->source = 0;
      }),
      feed,
      +[](gpointer data, GClosure*) {
        auto* f = static_cast<TextFeed*>(data);
        g_object_unref(f->buffer);
        delete f;
      },
      GConnectFlags{});
}

// The questions and message boxes up now, oldest first. Only the event loop's thread shows
// and destroys dialogs, so no lock is needed.
std::vector<GtkWidget*>& questions_up() {
  static std::vector<GtkWidget*> up;
  return up;
}

// Where GTK itself puts a dialog of `size`: centred on its parent's window and kept on the
// parent's monitor, or, with no parent, centred in the work area of the monitor under the
// pointer; with the work area that it is then placed in.
void own_place(GtkWidget* dialog, GtkWindow* parent, const GtkRequisition& size, ScreenBox& box,
               ScreenBox& area) {
  GdkDisplay* display = gtk_widget_get_display(dialog);
  GdkWindow* parent_window = parent != nullptr && gtk_widget_get_mapped(GTK_WIDGET(parent))
                                 ? gtk_widget_get_window(GTK_WIDGET(parent))
                                 : nullptr;
  GdkMonitor* monitor = nullptr;
  GdkRectangle bounds;
  box.width = size.width;
  box.height = size.height;
  if (parent_window != nullptr) monitor = gdk_display_get_monitor_at_window(display, parent_window);
  if (parent_window != nullptr && monitor != nullptr) {
    int x = 0, y = 0;
    gdk_window_get_origin(parent_window, &x, &y);
    box.x = x + (gtk_widget_get_allocated_width(GTK_WIDGET(parent)) - size.width) / 2;
    box.y = y + (gtk_widget_get_allocated_height(GTK_WIDGET(parent)) - size.height) / 2;
    gdk_monitor_get_geometry(monitor, &bounds);
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) {
      box.x = box.y = 0;
      area = smallest_work_area(dialog);
      return;
    }
    gdk_monitor_get_workarea(monitor, &bounds);
    box.x = bounds.x + (bounds.width - size.width) / 2;
    box.y = bounds.y + (bounds.height - size.height) / 2;
  }
  box.x = std::max(bounds.x, std::min(box.x, bounds.x + bounds.width - size.width));
  box.y = std::max(bounds.y, std::min(box.y, bounds.y + bounds.height - size.height));
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  area = screen_box(work);
}

// Places a dialog about to be shown beside the questions up (`place_box`), so that it never
// lies over one of them; alone, it goes where GTK puts it. Boxes are compared with their
// window manager's frames, the new one's taken to be as large as the others'.
void place_beside_questions(GtkWidget* dialog, GtkWindow* parent) {
  std::vector<ScreenBox> up;
  int frame_width = 0, frame_height = 0;
  for (GtkWidget* question : questions_up()) {
    GdkWindow* window = gtk_widget_get_window(question);
    if (window == nullptr || !gtk_widget_get_visible(question)) continue;
    GdkRectangle frame;
    gdk_window_get_frame_extents(window, &frame);
    up.push_back(screen_box(frame));
    frame_width = std::max(frame_width, frame.width - gdk_window_get_width(window));
    frame_height = std::max(frame_height, frame.height - gdk_window_get_height(window));
  }
  if (up.empty()) return;
  GtkRequisition size;
  gtk_widget_get_preferred_size(dialog, nullptr, &size);
  ScreenBox wanted, area;
  own_place(dialog, parent, size, wanted, area);
  wanted.width += frame_width;
  wanted.height += frame_height;
  ScreenBox placed = place_box(wanted, up, area);
  if (placed.x != wanted.x || placed.y != wanted.y)
    gtk_window_move(GTK_WINDOW(dialog), placed.x, placed.y);
}

// Shows the question with its text made fit for showing (`dialog_text`).
void open_question(GtkWindow* parent, QuestionKind kind, const std::string& title,
                   std::string shown, std::function<void(bool)> answered,
                   DefaultButton default_button) {
  GtkButtonsType buttons = kind == QuestionKind::message     ? GTK_BUTTONS_OK
                           : kind == QuestionKind::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                                                             : GTK_BUTTONS_YES_NO;
  GtkMessageType type = kind == QuestionKind::message ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // A prompt stays above every other window; its dialogs must not hide beneath it.
  if (parent != nullptr && gtk_window_get_transient_for(GTK_WINDOW(dialog)) == nullptr)
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // A question of the program's own has no window to stand over: the middle of the screen.
  if (parent == nullptr) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // Enter takes the first button (OK, Yes), as message boxes do on other desktops, unless the
  // caller asks for Cancel (No); a message box has OK alone.
  const bool yes_no = kind == QuestionKind::yes_no;
  const GtkResponseType default_response =
      default_button == DefaultButton::cancel && kind != QuestionKind::message
          ? (yes_no ? GTK_RESPONSE_NO : GTK_RESPONSE_CANCEL)
          : (yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_response);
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

  const ScreenBox work_area = smallest_work_area(dialog);
  if (!put_text_in_label(dialog, shown, work_area))
    add_message_view(dialog, std::move(shown), work_area);

  place_beside_questions(dialog, parent);
  questions_up().push_back(dialog);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* d, gpointer) {
                     auto& up = questions_up();
                     up.erase(std::remove(up.begin(), up.end(), d), up.end());
                   }),
                   nullptr);
  gtk_widget_show(dialog);
  // The focus starts on the default button, so that a key answers at once and the text is
  // not selected from the start; Tab reaches the text, which can be selected and copied (an
  // error to pass on, release notes).
  if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), default_response))
    gtk_widget_grab_focus(button);
  gtk_window_present(GTK_WINDOW(dialog));
}

// A question asked and not shown yet: its text is being made fit for showing off the event
// loop. Cleaning a text walks every character of it (a megabyte of release notes: some 25 ms
// on an idle machine, several times that on a busy one), so it is done on a worker thread and
// only the GTK calls are left to the event loop.
struct ComingQuestion {
  GtkWindow* parent = nullptr;
  gulong parent_destroyed = 0;  // the handler that notes the parent's end
  bool parent_gone = false;
  QuestionKind kind = QuestionKind::message;
  std::string title;
  std::function<void(bool)> answered;
  DefaultButton default_button = DefaultButton::ok;
  std::string shown;  // once ready
  bool ready = false;
};

// The questions coming, in the order they were asked: each is shown once it and every one
// before it is ready, so that questions come up in that order whatever their texts' lengths
// (the one asked later is placed beside the one before it). Only the event loop's thread
// touches the list.
std::deque<ComingQuestion*>& questions_coming() {
  static std::deque<ComingQuestion*> coming;
  return coming;
}

void show_ready_questions() {
  auto& coming = questions_coming();
  while (!coming.empty() && coming.front()->ready) {
    ComingQuestion* q = coming.front();
    coming.pop_front();
    if (q->parent_destroyed != 0) g_signal_handler_disconnect(q->parent, q->parent_destroyed);
    // A question whose window went meanwhile goes with it unanswered, as a shown one does
    // (GTK_DIALOG_DESTROY_WITH_PARENT).
    if (!q->parent_gone)
      open_question(q->parent, q->kind, q->title, std::move(q->shown), std::move(q->answered),
                    q->default_button);
    delete q;
  }
}

void note_parent_gone(GtkWidget*, gpointer data) {
  auto* q = static_cast<ComingQuestion*>(data);
  q->parent = nullptr;
  q->parent_gone = true;
  q->parent_destroyed = 0;  // gone with the parent
}

// On a worker thread.
void clean_text(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* text = static_cast<std::string*>(data);
  *text = dialog_text(*text);
  g_task_return_boolean(task, TRUE);
}

// Back on the event loop.
void text_ready(GObject*, GAsyncResult* result, gpointer data) {
  auto* q = static_cast<ComingQuestion*>(data);
  q->shown = std::move(*static_cast<std::string*>(g_task_get_task_data(G_TASK(result))));
  q->ready = true;
  show_ready_questions();
}

}  // namespace

void show_question(GtkWindow* parent, QuestionKind kind, const std::string& title, std::string text,
                   std::function<void(bool)> answered, DefaultButton default_button) {
  auto* q = new ComingQuestion;
  q->parent = parent;
  q->kind = kind;
  q->title = title;
  q->answered = std::move(answered);
  q->default_button = default_button;
  if (parent != nullptr)
    q->parent_destroyed = g_signal_connect(parent, "destroy", G_CALLBACK(note_parent_gone), q);
  questions_coming().push_back(q);
  // The worker owns the text it cleans (the task's data), so a program that ends meanwhile
  // leaves it nothing of the event loop's to touch; the task's callback runs on the event
  // loop, where the task was made.
  GTask* task = g_task_new(nullptr, nullptr, text_ready, q);
  g_task_set_task_data(
      task, new std::string(std::move(text)),
      +[](gpointer data) { delete static_cast<std::string*>(data); });
  g_task_run_in_thread(task, clean_text);
  g_object_unref(task);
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
