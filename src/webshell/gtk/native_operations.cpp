/*
 * Answers the page interface's native operations for the GTK shell. serve sends each call by
 * module to dialogs, global shortcuts or window queries; every path answers through the Reply it
 * was given, the dialogs only once the user has closed them. Shortcuts live in shortcuts_, keyed
 * by window id and key: key_pressed looks each press up there, and window_closed and page_replaced
 * drop a window's entries. Window queries act on the window named by the label argument, or the
 * caller's own, and turn GTK's logical sizes into physical pixels with the widget's scale factor.
 */
#include "webshell/gtk/native_operations.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/core/setup_script.h"
#include "webshell/gtk/dialogs.h"
#include "webshell/gtk/gtk_shell.h"
#include "webshell/gtk/keyboard_focus.h"
#include "webshell/gtk/shortcut_text.h"

namespace webshell {
using nlohmann::json;

namespace {

json point(int x, int y) {
  return json{{"x", x}, {"y", y}};
}
json size(int w, int h) {
  return json{{"width", w}, {"height", h}};
}

// Gives JSON null for no monitor. GDK gives the geometry in logical pixels, so it is multiplied by
// the scale: 1920x1080 at scale 2 becomes 3840x2160.
json monitor_json(GdkMonitor* m) {
  if (m == nullptr) return nullptr;
  GdkRectangle r{};
  gdk_monitor_get_geometry(m, &r);
  int s = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return json{{"name", model != nullptr ? json(model) : json(nullptr)},
              {"position", point(r.x * s, r.y * s)},
              {"size", size(r.width * s, r.height * s)},
              {"scaleFactor", s}};
}

// "dark" when the prefer-dark setting is on or the theme name contains "dark" or "Dark" (so
// "Adwaita-dark" counts); a missing name counts as empty.
std::string theme_name() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name,
               nullptr);
  std::string theme = name != nullptr ? name : "";
  g_free(name);
  bool is_dark =
      dark || theme.find("dark") != std::string::npos || theme.find("Dark") != std::string::npos;
  return is_dark ? "dark" : "light";
}

}  // namespace

void GtkNativeOperations::window_closed(const WindowRef& ref) {
  // The key's first member is the window id, so this drops every shortcut that window registered.
  std::erase_if(shortcuts_, [&](const auto& entry) { return entry.first.first == ref.id; });
}

void GtkNativeOperations::page_replaced(const WindowRef& ref) {
  // The new page holds no handlers for the old page's shortcuts, so they go as they would on
  // close.
  window_closed(ref);
}

void GtkNativeOperations::serve(const WindowRef& caller, std::string_view module,
                                std::string_view name, const json& args, Reply reply) {
  if (module == "internal" && name == "closeRequestDone") {
    // The page's verdict on a close request of its own window, passed on to the shell.
    shell_.close_request_done(caller, bool_arg(args, "allow"));
    return reply(true, nullptr);
  }
  if (module == "dialog") return serve_dialog(caller, name, args, std::move(reply));
  if (module == "globalShortcut") return serve_shortcut(caller, name, args, std::move(reply));
  if (module == "window") return serve_window(caller, name, args, std::move(reply));
  reply(false, json("the operation " + std::string(module) + "." + std::string(name) +
                    " is not known to the shell"));
}

// std::nullopt on success; otherwise the error text, with GLib's message appended when one was
// given.
std::optional<std::string> GtkNativeOperations::open_address(const std::string& address) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) return std::nullopt;
  std::string text = "the address " + address + " cannot be opened";
  if (error != nullptr) {
    text += std::string(": ") + error->message;
    g_error_free(error);
  }
  return text;
}

void GtkNativeOperations::serve_dialog(const WindowRef& caller, std::string_view name,
                                       const json& args, Reply reply) {
  ShellWindow* window = shell_.find(caller);
  GtkWindow* parent =
      window != nullptr && window->window != nullptr ? GTK_WINDOW(window->window) : nullptr;
  std::string title = text_arg(args, "title");
  // An empty or missing title falls back to the application name.
  if (title.empty()) title = shell_.bridge().settings.app_name;
  if (name == "message" || name == "ask" || name == "confirm") {
    QuestionKind kind = name == "message" ? QuestionKind::message
                        : name == "ask"   ? QuestionKind::yes_no
                                          : QuestionKind::ok_cancel;
    bool is_message = kind == QuestionKind::message;
    // A page asks for Cancel as the default where OK loses the user's work.
    DefaultButton default_button =
        kind == QuestionKind::ok_cancel && bool_arg(args, "cancelIsDefault") ? DefaultButton::cancel
                                                                             : DefaultButton::ok;
    show_question(
        parent, kind, title, text_arg(args, "message"),
        [reply, is_message](bool yes) { reply(true, is_message ? json(nullptr) : json(yes)); },
        default_button);
    return;
  }
  if (name == "open" || name == "save") {
    FileDialogRequest request;
    request.save = name == "save";
    // Directory and multiple apply only to open; a save dialog ignores them.
    request.directory = !request.save && bool_arg(args, "directory");
    request.multiple = !request.save && bool_arg(args, "multiple");
    request.title = text_arg(args, "title");
    request.default_path = text_arg(args, "defaultPath");
    if (auto f = args.find("filters"); f != args.end() && f->is_array()) {
      for (const auto& entry : *f) {
        if (!entry.is_object()) continue;
        FileFilter filter;
        filter.name = text_arg(entry, "name");
        filter.extensions = texts_arg(entry, "extensions");
        request.filters.push_back(std::move(filter));
      }
    }
    bool recursive = bool_arg(args, "recursive");
    bool multiple = request.multiple;
    bool directory = request.directory;
    // The callback runs when the dialog closes; the picked paths join FileScope before the page
    // hears of them. No paths answers null, multiple answers the array, else the first path.
    show_file_dialog(parent, request,
                     [this, reply, recursive, multiple, directory](std::vector<std::string> paths) {
                       // What the user picked may be read and written from now on.
                       FileScope& scope = shell_.bridge().settings.file_scope;
                       for (const auto& p : paths) {
                         if (directory)
                           add_picked_folder(scope, p, recursive);
                         else
                           add_picked_file(scope, p);
                       }
                       if (paths.empty()) return reply(true, nullptr);
                       if (multiple) return reply(true, json(paths));
                       reply(true, json(paths.front()));
                     });
    return;
  }
  reply(false, json("the operation dialog." + std::string(name) + " is not known to the shell"));
}

void GtkNativeOperations::serve_shortcut(const WindowRef& caller, std::string_view name,
                                         const json& args, Reply reply) {
  auto fail = [&](std::string text) { reply(false, json(std::move(text))); };
  // Drops every shortcut of the calling window, not only those of one registration.
  if (name == "unregisterAll") {
    window_closed(caller);
    return reply(true, nullptr);
  }
  // registerAll reads the "shortcuts" argument; every other operation reads "shortcut".
  std::vector<std::string> texts =
      texts_arg(args, name == "registerAll" ? "shortcuts" : "shortcut");
  if (texts.empty()) return fail("a shortcut operation needs a shortcut");
  std::vector<std::pair<std::uint64_t, ShortcutKey>> keys;
  // Every text is parsed before anything changes, so one unknown shortcut fails the whole call and
  // leaves shortcuts_ untouched.
  for (const auto& t : texts) {
    auto key = shortcut_key(t);
    if (!key) return fail("the shortcut " + t + " is not one the shell knows");
    keys.emplace_back(caller.id, *key);
  }
  // isRegistered and unregister look only at the first shortcut given.
  if (name == "isRegistered") return reply(true, shortcuts_.count(keys[0]) != 0);
  if (name == "unregister") {
    shortcuts_.erase(keys[0]);
    return reply(true, nullptr);
  }
  if (name == "register" || name == "registerAll") {
    // All or nothing: every key is checked before any is added. registerAll of Ctrl+A and Ctrl+B,
    // with Ctrl+B already taken, fails and leaves Ctrl+A unregistered too.
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (shortcuts_.count(keys[i]) != 0)
        return fail("the shortcut " + texts[i] + " is already registered");
    for (std::size_t i = 0; i < keys.size(); ++i) shortcuts_[keys[i]] = Shortcut{caller, texts[i]};
    return reply(true, nullptr);
  }
  fail("the operation globalShortcut." + std::string(name) + " is not known to the shell");
}

// True when the press matched a shortcut of this window, so the caller can keep the key from the
// web view. Of the candidate keys the press may stand for, the first registered one wins.
bool GtkNativeOperations::key_pressed(const WindowRef& window, const GdkEventKey& event) {
  // Every press counts, a held key's repeats too, as with the toolkit's own accelerators; a
  // repeat that went on to the web view would delete text in a field where Delete is the
  // shortcut.
  for (const ShortcutKey& key : shortcut_keys_of(key_press_of(event))) {
    auto it = shortcuts_.find({window.id, key});
    if (it == shortcuts_.end()) continue;
    // Through the queue, behind the answer to the registration: a press that came straight
    // away would reach the page before it knew the shortcut's handler, and be lost.
    shell_.post([&shell = shell_, owner_ref = it->second.owner, text = it->second.text] {
      // The owner may have closed by the time the queue runs this; the press is then dropped.
      ShellWindow* owner = shell.find(owner_ref);
      if (owner == nullptr) return;
      // Sent only to the owning window, with itself as the source and a one-element payload array
      // holding the shortcut's text.
      shell.deliver_events({owner}, "tallyhall://shortcut", owner->ref.label,
                           single_payload(json(text).dump()));
    });
    return true;
  }
  return false;
}

void GtkNativeOperations::serve_window(const WindowRef& caller, std::string_view name,
                                       const json& args, Reply reply) {
  std::string label = text_arg(args, "label");
  // An empty label means the caller's own window; a window not yet built counts as not open.
  ShellWindow* w = label.empty() ? shell_.find(caller) : shell_.find(label);
  if (w == nullptr || w->window == nullptr)
    return reply(false, json("no window with label `" + label + "` is open"));
  auto ok = [&](json v) { reply(true, std::move(v)); };
  GtkWindow* gw = GTK_WINDOW(w->window);
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  // Logical to physical pixels for every size and position below.
  int scale = gtk_widget_get_scale_factor(w->window);
  // With no GdkWindow yet the state is empty, so isFullscreen, isMinimized and isMaximized answer
  // false.
  GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  const WindowDescription& d = w->description;

  if (name == "title")
    return ok(gtk_window_get_title(gw) != nullptr ? gtk_window_get_title(gw) : "");
  if (name == "setTitle") {
    gtk_window_set_title(gw, text_arg(args, "title").c_str());
    return ok(nullptr);
  }
  // The X server's focus, not GTK's: GTK hears of no focus change for some of X's focus moves
  // (a prompt that closes with the pointer over this window gives the keys back to it without
  // one), so its idea of the active window can lag behind where the keys go.
  if (name == "isFocused") return ok(holds_keyboard_focus(w->window));
  if (name == "setFocus") {
    gtk_window_present(gw);
    return ok(nullptr);
  }
  if (name == "close") {
    WindowRef ref = w->ref;
    // Destruction goes through the queue, so it happens after this reply is sent and after serve
    // has stopped using w.
    shell_.post([this, ref] { shell_.destroy_window(ref); });
    return ok(nullptr);
  }
  if (name == "innerPosition") {
    auto p = shell_.inner_position(w->ref.label);
    // A window whose inner position cannot be learnt answers (0, 0).
    return ok(p ? point(p->x, p->y) : point(0, 0));
  }
  if (name == "outerPosition" || name == "outerSize") {
    GdkRectangle frame{};
    // Without a GdkWindow the frame stays all zeros, and so does the answer.
    if (gdk != nullptr) gdk_window_get_frame_extents(gdk, &frame);
    if (name == "outerPosition") return ok(point(frame.x * scale, frame.y * scale));
    return ok(size(frame.width * scale, frame.height * scale));
  }
  if (name == "innerSize") {
    GtkAllocation a{};
    // The inner size is the web view's allocation, not the window's.
    gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
    return ok(size(a.width * scale, a.height * scale));
  }
  if (name == "scaleFactor") return ok(scale);
  if (name == "theme") return ok(theme_name());
  if (name == "isFullscreen") return ok((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (name == "isMinimized") return ok((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (name == "isMaximized") return ok((state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  if (name == "isDecorated") return ok(gtk_window_get_decorated(gw) != FALSE);
  if (name == "isResizable") return ok(gtk_window_get_resizable(gw) != FALSE);
  // A window that cannot be resized is not reported as maximizable either.
  if (name == "isMaximizable") return ok(d.maximizable && d.resizable);
  if (name == "isMinimizable") return ok(d.minimizable);
  if (name == "isClosable") return ok(d.closable);
  if (name == "isVisible") return ok(gtk_widget_is_visible(w->window) != FALSE);
  GdkDisplay* display = gtk_widget_get_display(w->window);
  if (name == "currentMonitor")
    return ok(gdk != nullptr ? monitor_json(gdk_display_get_monitor_at_window(display, gdk))
                             : json(nullptr));
  if (name == "primaryMonitor") return ok(monitor_json(gdk_display_get_primary_monitor(display)));
  if (name == "availableMonitors") {
    json all = json::array();
    // Monitors in the display's own numbering, index 0 first.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return ok(std::move(all));
  }
  if (name == "openDevtools") {
    webkit_web_inspector_show(webkit_web_view_get_inspector(w->view));
    return ok(nullptr);
  }
  if (name == "closeDevtools") {
    webkit_web_inspector_close(webkit_web_view_get_inspector(w->view));
    return ok(nullptr);
  }
  reply(false, json("the operation window." + std::string(name) + " is not known to the shell"));
}

}  // namespace webshell
