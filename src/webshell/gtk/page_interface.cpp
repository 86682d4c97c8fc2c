/*
 * Serves the operations a page sends, whose name has the form "module.name". serve splits that
 * name, asks check_page_permission, then handles files, paths, app details, notifications, opening
 * addresses, dialogs and events in place, and hands global shortcuts and window queries to
 * serve_shortcut and serve_window. Every outcome goes back through the Reply callback: at once, or
 * later from a dialog's callback. Global shortcuts are bound through keybinder and recorded in
 * State by accelerator; shortcut_pressed sends a press to the owning window's page, and
 * window_closed and the destructor unbind them. FileScope grows through dropped files and
 * file-dialog picks, and file operations use only the path that check_file_scope admitted.
 */
#include "webshell/gtk/page_interface.h"

#include <keybinder.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "webshell/core/page_permissions.h"
#include "webshell/gtk/dialogs.h"
#include "webshell/gtk/gtk_shell.h"
#include "webshell/gtk/page_paths.h"
#include "webshell/gtk/shortcut_text.h"

namespace webshell {
namespace fs = std::filesystem;
using nlohmann::json;

// Held through the class's unique_ptr. It records the bound global shortcuts and whether
// keybinder_init has run, which serve_shortcut does on first use.
struct PageInterface::State {
  // owner is the window whose page receives the press.
  struct Shortcut {
    WindowRef owner;
    std::string text;  // as the page wrote it, handed back to its handler
  };
  // Accelerator -> the window that registered it. keybinder calls back with the accelerator.
  std::map<std::string, Shortcut> shortcuts;
  // Set once, after the first keybinder_init call, and never reset.
  bool keybinder_ready = false;
};

namespace {

// Gives an empty string when the key is missing or is not a JSON string, so callers treat "" as
// absent; {"title": 5} gives "".
std::string text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// True only for a JSON boolean true; the string "true" or the number 1 give false.
bool bool_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Takes one string or an array, skipping non-string entries: ["a", 3, "b"] gives {"a", "b"}, and
// any other type gives an empty list.
std::vector<std::string> texts_arg(const json& args, const char* key) {
  std::vector<std::string> out;
  auto it = args.find(key);
  if (it == args.end()) return out;
  if (it->is_string()) out.push_back(it->get<std::string>());
  if (it->is_array())
    for (const auto& v : *it)
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Fills bytes and returns nullopt on success, or returns an error text. Binary mode keeps bytes
// untranslated, and only bad() counts as failure, because reaching the end is expected.
std::optional<std::string> read_file(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "the file " + path + " cannot be opened";
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return "the file " + path + " cannot be read";
  return std::nullopt;
}

// JSON shapes for a position and a size, shared by the window and monitor answers.
json point(int x, int y) {
  return json{{"x", x}, {"y", y}};
}
json size(int w, int h) {
  return json{{"width", w}, {"height", h}};
}

// GDK gives monitor geometry in logical units, so each value is multiplied by the scale factor:
// 1920x1080 at scale 2 becomes 3840x2160. A null monitor or a null model gives JSON null.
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

// Dark when the prefer-dark setting is on, or when the theme name contains "dark" or "Dark"
// ("Adwaita-dark" gives dark). g_object_get hands back a copy of the name, freed once it is
// copied.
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

PageInterface::PageInterface(GtkShell& shell, PageInterfaceSettings settings)
    : shell_(shell), settings_(std::move(settings)), state_(std::make_unique<State>()) {}

// Unbinds every accelerator still recorded, so that keybinder keeps no binding whose data points
// at this object.
PageInterface::~PageInterface() {
  for (auto& [accel, s] : state_->shortcuts) keybinder_unbind_all(accel.c_str());
}

// Matches by window id. unregisterAll also uses it, to drop only the caller's shortcuts.
void PageInterface::window_closed(const WindowRef& ref) {
  for (auto it = state_->shortcuts.begin(); it != state_->shortcuts.end();) {
    if (it->second.owner.id == ref.id) {
      keybinder_unbind_all(it->first.c_str());
      // erase returns the next element, so the iterator advances only in the else branch and no
      // entry is skipped.
      it = state_->shortcuts.erase(it);
    } else {
      ++it;
    }
  }
}

// Paths join the file scope before the broadcast, so a page handling the drop event can read them
// at once. The event carries the window's label and the path list.
void PageInterface::files_dropped(ShellWindow& window, const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    add_dropped_path(settings_.file_scope, p);
  }
  shell_.broadcast("tallyhall://file-drop", window.ref.label, json(paths));
}

void PageInterface::serve(ShellWindow& caller, const std::string& operation, const json& args,
                          Reply reply) {
  // The shell's own bookkeeping between its setup script and C++; never a page operation.
  if (operation == "internal.closeRequestDone") {
    // Served before the permission check; a missing or non-boolean "allow" counts as false.
    shell_.close_request_done(caller.ref, bool_arg(args, "allow"));
    reply(true, nullptr);
    return;
  }
  // "fs.readTextFile" gives module "fs" and name "readTextFile"; "foo" with no dot gives module
  // "foo" and an empty name.
  auto dot = operation.find('.');
  std::string module = operation.substr(0, dot);
  std::string name = dot == std::string::npos ? std::string() : operation.substr(dot + 1);
  // Every page operation is checked before dispatch; a refusal goes back as the error text.
  PermissionCheck permission = check_page_permission(module, name);
  if (!permission.allowed) {
    reply(false, json(permission.refusal));
    return;
  }
  // Both return void, so "return fail(...)" answers and leaves in one step. They capture reply by
  // reference and are used only before serve returns.
  auto ok = [&](json v) { reply(true, std::move(v)); };
  auto fail = [&](std::string text) { reply(false, json(std::move(text))); };

  if (module == "event") {
    if (name == "emit") {
      std::string event = text_arg(args, "event");
      if (event.empty()) return fail("an event needs a name");
      std::optional<json> payload;
      if (auto p = args.find("payload"); p != args.end()) payload = *p;
      // Through the queue, after what was handed over before, like the back end's events.
      WindowRef from = caller.ref;
      // Everything is captured by value, because the broadcast runs from the queue after serve has
      // returned.
      shell_.post([this, event, from, payload] { shell_.broadcast(event, from.label, payload); });
      return ok(nullptr);
    }
  } else if (module == "fs") {
    // Every file operation works on the resolved path that the scope admitted, never on
    // the page's text.
    ScopeCheck admitted = check_file_scope(settings_.file_scope, text_arg(args, "path"));
    if (!admitted) return fail(admitted.refusal);
    const std::string& path = *admitted.path;
    std::error_code ec;
    // The error_code overload makes an unreadable path answer false instead of throwing.
    if (name == "exists") return ok(fs::exists(path, ec));
    if (name == "readTextFile" || name == "readBinaryFile") {
      std::string bytes;
      if (auto error = read_file(path, bytes)) return fail(*error);
      if (name == "readBinaryFile") {
        json array = json::array();
        // Each byte becomes a number from 0 to 255; unsigned char keeps bytes above 127 from
        // turning negative, so "AB" gives [65, 66].
        for (unsigned char c : bytes) array.push_back(c);
        return ok(std::move(array));
      }
      // The text goes back as a JSON string, and nlohmann's dump throws on invalid UTF-8 by
      // default, so such files are refused here.
      if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        return fail("the file " + path + " is not UTF-8 text");
      return ok(std::move(bytes));
    }
    if (name == "writeTextFile") {
      std::string contents = text_arg(args, "contents");
      // trunc replaces any existing content; a missing "contents" writes an empty file.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (!out) return fail("the file " + path + " cannot be created");
      out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
      // Closing first flushes the data, so a failed write shows in the stream state checked next.
      out.close();
      if (!out) return fail("the file " + path + " cannot be written");
      return ok(nullptr);
    }
    if (name == "createDir") {
      bool recursive = bool_arg(args, "recursive");
      if (recursive) {
        // create_directories also makes missing parents and reports no error when the folder
        // already exists.
        fs::create_directories(path, ec);
        if (ec) return fail("the folder " + path + " cannot be created: " + ec.message());
        return ok(nullptr);
      }
      // create_directory reports no error for an existing directory, so this check is what makes
      // an existing path fail.
      if (fs::exists(path, ec)) return fail("the folder " + path + " already exists");
      fs::create_directory(path, ec);
      if (ec) return fail("the folder " + path + " cannot be created: " + ec.message());
      return ok(nullptr);
    }
  } else if (module == "path") {
    if (name == "documentDir") {
      // An empty documents_folder means it is unknown.
      if (settings_.documents_folder.empty()) return fail("the Documents folder is not known");
      return ok(settings_.documents_folder);
    }
    if (name == "join") return ok(join_paths(texts_arg(args, "paths")));
    if (name == "resolve") {
      // Relative paths resolve against the process's working directory; g_get_current_dir returns
      // a new string, freed after use.
      gchar* cwd = g_get_current_dir();
      std::string resolved = resolve_paths(texts_arg(args, "paths"), cwd);
      g_free(cwd);
      return ok(resolved);
    }
    // The remaining path operations read a single "path"; when it is missing they work on "".
    std::string path = text_arg(args, "path");
    if (name == "normalize") return ok(normalize_path(path));
    if (name == "dirname") return ok(path_dirname(path));
    if (name == "extname") return ok(path_extname(path));
    if (name == "basename") return ok(path_basename(path, text_arg(args, "ext")));
    if (name == "isAbsolute") return ok(path_is_absolute(path));
  } else if (module == "app") {
    if (name == "getName") return ok(settings_.app_name);
    if (name == "getVersion") return ok(settings_.app_version);
    if (name == "getShellVersion") return ok(settings_.shell_version);
  } else if (module == "notification") {
    // Notifications are always refused.
    if (name == "requestPermission") return ok("denied");
    if (name == "isPermissionGranted") return ok(false);
  } else if (module == "shell") {
    if (name == "open") {
      std::string address = text_arg(args, "path");
      // check_open_scope returns a refusal text when the address is outside the open scope.
      if (auto refused = check_open_scope(settings_.open_scope, address)) return fail(*refused);
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        std::string text = "the address " + address + " cannot be opened";
        // The GError, when set, adds its message and is freed here.
        if (error != nullptr) {
          text += std::string(": ") + error->message;
          g_error_free(error);
        }
        return fail(text);
      }
      return ok(nullptr);
    }
  } else if (module == "dialog") {
    // Dialogs are parented on the calling page's window.
    GtkWindow* parent = GTK_WINDOW(caller.window);
    std::string title = text_arg(args, "title");
    if (title.empty()) title = settings_.app_name;
    if (name == "message" || name == "ask" || name == "confirm") {
      // "message" shows a message, "ask" a yes/no question and "confirm" an ok/cancel question.
      QuestionKind kind = name == "message" ? QuestionKind::message
                          : name == "ask"   ? QuestionKind::yes_no
                                            : QuestionKind::ok_cancel;
      bool is_message = kind == QuestionKind::message;
      // reply is copied into the callback, because the answer arrives after serve returns. A
      // message replies null; the other two reply with the boolean.
      show_question(parent, kind, title, text_arg(args, "message"), [reply, is_message](bool yes) {
        reply(true, is_message ? json(nullptr) : json(yes));
      });
      // No reply here; the dialog's callback sends it.
      return;
    }
    if (name == "open" || name == "save") {
      FileDialogRequest request;
      request.save = name == "save";
      // Folder and multiple picks apply only to open dialogs; a save dialog ignores both.
      request.directory = !request.save && bool_arg(args, "directory");
      request.multiple = !request.save && bool_arg(args, "multiple");
      request.title = text_arg(args, "title");
      request.default_path = text_arg(args, "defaultPath");
      // Non-object filter entries are skipped; a missing name becomes "".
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
      // Copied so the callback keeps them after request and args are gone.
      bool multiple = request.multiple;
      bool directory = request.directory;
      show_file_dialog(
          parent, request,
          [this, reply, recursive, multiple, directory](std::vector<std::string> paths) {
            // What the user picked may be read and written from now on.
            for (const auto& p : paths) {
              // A picked folder is admitted with its contents when "recursive" was true; otherwise
              // each pick admits just that file.
              if (directory)
                add_picked_folder(settings_.file_scope, p, recursive);
              else
                add_picked_file(settings_.file_scope, p);
            }
            // Cancel gives null, a multiple pick gives the array, and otherwise only the first
            // path is sent: ["/a"] gives "/a".
            if (paths.empty()) return reply(true, nullptr);
            if (multiple) return reply(true, json(paths));
            reply(true, json(paths.front()));
          });
      return;
    }
  } else if (module == "globalShortcut") {
    return serve_shortcut(caller, name, args, std::move(reply));
  } else if (module == "window") {
    return serve_window(caller, name, args, std::move(reply));
  }
  // Also reached by a known module with an unknown name, such as "fs.remove".
  fail("the operation " + operation + " is not known to the shell");
}

void PageInterface::serve_shortcut(ShellWindow& caller, const std::string& name, const json& args,
                                   Reply reply) {
  if (!state_->keybinder_ready) {
    keybinder_init();
    state_->keybinder_ready = true;
  }
  auto fail = [&](std::string text) { reply(false, json(std::move(text))); };
  if (name == "unregisterAll") {
    window_closed(caller.ref);
    return reply(true, nullptr);
  }
  std::vector<std::string> texts =
      texts_arg(args, name == "registerAll" ? "shortcuts" : "shortcut");
  if (texts.empty()) return fail("a shortcut operation needs a shortcut");
  std::vector<std::string> accelerators;
  // Every text is converted before anything changes, so one unknown shortcut fails the whole call.
  for (const auto& t : texts) {
    auto accel = accelerator_for(t);
    if (!accel) return fail("the shortcut " + t + " is not one the shell knows");
    accelerators.push_back(*accel);
  }
  // isRegistered and unregister use only the first shortcut and look it up by accelerator, not by
  // owner.
  if (name == "isRegistered") return reply(true, state_->shortcuts.count(accelerators[0]) != 0);
  if (name == "unregister") {
    auto it = state_->shortcuts.find(accelerators[0]);
    if (it != state_->shortcuts.end()) {
      keybinder_unbind_all(it->first.c_str());
      state_->shortcuts.erase(it);
    }
    return reply(true, nullptr);
  }
  if (name == "register" || name == "registerAll") {
    // All duplicates are checked before any binding, so this refusal leaves nothing newly bound.
    for (std::size_t i = 0; i < accelerators.size(); ++i)
      if (state_->shortcuts.count(accelerators[i]) != 0)
        return fail("the shortcut " + texts[i] + " is already registered");
    for (std::size_t i = 0; i < accelerators.size(); ++i) {
      const std::string& accel = accelerators[i];
      // this is passed as keybinder's data, and shortcut_pressed casts it back.
      if (!keybinder_bind(accel.c_str(), &PageInterface::shortcut_pressed, this))
        return fail("the shortcut " + texts[i] + " cannot be taken: another program holds it");
      // Recorded only after keybinder has taken the binding.
      state_->shortcuts[accel] = State::Shortcut{caller.ref, texts[i]};
    }
    return reply(true, nullptr);
  }
  fail("the operation globalShortcut." + name + " is not known to the shell");
}

// keybinder's callback. It returns quietly when the accelerator is no longer recorded or its
// window has gone. Otherwise it runs a script in the owner's page that calls the page-side event
// function, if present, with the event name, the window's label and the shortcut text as the page
// wrote it. Each value is JSON-encoded by dump, so quotes in them are escaped.
void PageInterface::shortcut_pressed(const char* accelerator, void* data) {
  auto* self = static_cast<PageInterface*>(data);
  auto it = self->state_->shortcuts.find(accelerator);
  if (it == self->state_->shortcuts.end()) return;
  ShellWindow* owner = self->shell_.find(it->second.owner);
  if (owner == nullptr) return;
  self->shell_.run_script(*owner, "window.__tallyhall && window.__tallyhall.event(" +
                                      json("tallyhall://shortcut").dump() + ", " +
                                      json(owner->ref.label).dump() + ", " +
                                      json(it->second.text).dump() + ")");
}

void PageInterface::serve_window(ShellWindow& caller, const std::string& name, const json& args,
                                 Reply reply) {
  std::string label = text_arg(args, "label");
  // An empty label means the caller's own window; otherwise the window is looked up by label.
  ShellWindow* w = label.empty() ? &caller : shell_.find(label);
  if (w == nullptr || w->window == nullptr)
    return reply(false, json("no window with label `" + label + "` is open"));
  auto ok = [&](json v) { reply(true, std::move(v)); };
  GtkWindow* gw = GTK_WINDOW(w->window);
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  // Sizes and positions are multiplied by this factor, as for monitors.
  int scale = gtk_widget_get_scale_factor(w->window);
  // With no GdkWindow the state is empty, so every state flag reads false.
  GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  const WindowDescription& d = w->description;

  if (name == "title")
    return ok(gtk_window_get_title(gw) != nullptr ? gtk_window_get_title(gw) : "");
  if (name == "setTitle") {
    gtk_window_set_title(gw, text_arg(args, "title").c_str());
    return ok(nullptr);
  }
  if (name == "isFocused") return ok(gtk_window_is_active(gw) != FALSE);
  if (name == "setFocus") {
    gtk_window_present(gw);
    return ok(nullptr);
  }
  if (name == "close") {
    WindowRef ref = w->ref;
    // Destruction runs later from the queue, so w is still alive while this reply is sent.
    shell_.post([this, ref] { shell_.destroy_window(ref); });
    return ok(nullptr);
  }
  if (name == "innerPosition") {
    auto p = shell_.inner_position(w->ref.label);
    // An unknown inner position answers (0, 0).
    return ok(p ? point(p->x, p->y) : point(0, 0));
  }
  if (name == "outerPosition" || name == "outerSize") {
    GdkRectangle frame{};
    // The frame includes decorations; with no GdkWindow every value stays 0.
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
  // A window counts as maximizable only when it is also resizable.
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
    // One entry per monitor, in GDK's order.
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
  // Any name not matched above ends here.
  reply(false, json("the operation window." + name + " is not known to the shell"));
}

}  // namespace webshell
