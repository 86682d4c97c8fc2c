#include "webshell/gtk/gtk_shell.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "webshell/core/page_server.h"
#include "webshell/core/plain_text.h"
#include "webshell/core/setup_script.h"
#include "webshell/gtk/dialogs.h"

namespace webshell {
namespace {

// What a GTK signal needs to find its window again: the label and the id, so that a signal
// of a destroyed window never reaches a later window with the same label.
struct WindowKey {
  GtkShell* shell;
  WindowRef ref;
};

void free_key(gpointer data, GClosure*) {
  delete static_cast<WindowKey*>(data);
}

// Tells the callers of request_close how their request ended; each is told once.
void settle_close_waiters(ShellWindow& window, bool closed) {
  auto waiters = std::move(window.close_waiters);
  window.close_waiters.clear();
  for (auto& waiter : waiters) waiter(closed);
}

bool trace_load() {
  const char* v = std::getenv("TALLYHALL_TRACE_LOAD");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

std::string js_value(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Everything after "tallyhall://host" is the request path, query and fragment included;
  // the page server cuts them off.
  std::string rest;
  auto authority = uri.find("://");
  if (authority != std::string::npos) {
    auto slash = uri.find('/', authority + 3);
    rest = slash == std::string::npos ? "/" : uri.substr(slash);
  }
  PageResponse served = serve_page(shell->settings().pages, rest);
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const ServedPage& page = *served.page;
  auto size = static_cast<gint64>(page.body.size());
  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", page_content_policy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The session drives the program's own main window; windows opened later join by
  // themselves because every view is created controlled by automation.
  auto* shell = static_cast<GtkShell*>(data);
  ShellWindow* main = shell->find("main");
  if (main == nullptr) {
    auto all = shell->windows();
    if (all.empty()) return nullptr;
    main = all.front();
  }
  return main->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tallyhall");
  // The program's version, as the pages are told it.
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(shell->bridge().settings.app_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

// Link hints that open a connection or look a name up before anything is loaded
// (rel=preconnect, rel=dns-prefetch) are beyond the pages' content policy, which governs loads;
// the pages use none, so they are switched off.
void switch_off_link_hints(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    std::string_view id = webkit_feature_get_identifier(feature);
    if (id == "LinkPreconnect" || id == "LinkDNSPrefetch")
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

GdkWMFunction window_functions(const WindowDescription& d) {
  // Listing the functions one by one (without GDK_FUNC_ALL) leaves out the others.
  int f = GDK_FUNC_MOVE;
  if (d.resizable) f |= GDK_FUNC_RESIZE;
  if (d.minimizable) f |= GDK_FUNC_MINIMIZE;
  if (d.maximizable && d.resizable) f |= GDK_FUNC_MAXIMIZE;
  if (d.closable) f |= GDK_FUNC_CLOSE;
  return static_cast<GdkWMFunction>(f);
}

void on_realize(GtkWidget* widget, gpointer data) {
  auto* key = static_cast<WindowKey*>(data);
  ShellWindow* w = key->shell->find(key->ref);
  if (w == nullptr) return;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk != nullptr) gdk_window_set_functions(gdk, window_functions(w->description));
}

}  // namespace

GtkShell::GtkShell(GtkShellSettings settings) : settings_(std::move(settings)) {
  setup_context();
  if (settings_.icon_size > 0 &&
      settings_.icon_rgba.size() == static_cast<std::size_t>(settings_.icon_size) *
                                        static_cast<std::size_t>(settings_.icon_size) * 4) {
    icon_ = gdk_pixbuf_new_from_data(settings_.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                     settings_.icon_size, settings_.icon_size,
                                     settings_.icon_size * 4, nullptr, nullptr);
    gtk_window_set_default_icon(icon_);
  }
  bridge_.shell = this;
  bridge_.invoke_key = make_invoke_key();
  bridge_.commands = settings_.command_handler;
  bridge_.settings = std::move(settings_.page_interface);
  bridge_.native.emit_from_page = [this](const WindowRef& from, std::string event,
                                         std::optional<nlohmann::json> payload) {
    // Through the queue, after what was handed over before, like the back end's events.
    post([this, from, event = std::move(event), payload = std::move(payload)] {
      broadcast(event, from.label, payload);
    });
  };
  bridge_.native.open_address = [this](const std::string& address) {
    return native_.open_address(address);
  };
  bridge_.native.serve = [this](const WindowRef& caller, std::string_view module,
                                std::string_view name, const nlohmann::json& args, Reply reply) {
    native_.serve(caller, module, name, args, std::move(reply));
  };
}

GtkShell::~GtkShell() {
  if (icon_ != nullptr) g_object_unref(icon_);
  if (context_ != nullptr) g_object_unref(context_);
}

void GtkShell::setup_context() {
  context_ = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context_, page_scheme, on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Module scripts and crypto need a secure origin of their own.
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
  if (settings_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

std::variant<WindowRef, std::string> GtkShell::register_window(WindowDescription description) {
  std::lock_guard lock(mutex_);
  if (windows_.count(description.label) != 0)
    return "a window with label `" + description.label + "` already exists";
  auto w = std::make_unique<ShellWindow>();
  w->ref = WindowRef{next_id_++, description.label};
  w->description = std::move(description);
  WindowRef ref = w->ref;
  windows_.emplace(ref.label, std::move(w));
  return ref;
}

std::optional<std::string> GtkShell::create_window(WindowDescription description) {
  auto registered = register_window(std::move(description));
  if (auto* refusal = std::get_if<std::string>(&registered)) return *refusal;
  post([this, ref = std::get<WindowRef>(registered)] { build_window(ref); });
  return std::nullopt;
}

std::optional<std::string> GtkShell::create_window_now(WindowDescription description) {
  auto registered = register_window(std::move(description));
  if (auto* refusal = std::get_if<std::string>(&registered)) return *refusal;
  WindowRef ref = std::get<WindowRef>(registered);
  build_window(ref);
  ShellWindow* w = find(ref);
  if (w == nullptr || w->view == nullptr) return "the window `" + ref.label + "` cannot be made";
  return std::nullopt;
}

ShellWindow* GtkShell::find(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

ShellWindow* GtkShell::find(const WindowRef& ref) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(ref.label);
  if (it == windows_.end() || it->second->ref.id != ref.id) return nullptr;
  return it->second.get();
}

std::vector<ShellWindow*> GtkShell::windows() {
  std::lock_guard lock(mutex_);
  std::vector<ShellWindow*> all;
  for (auto& [label, w] : windows_)
    if (w->view != nullptr && !w->destroying) all.push_back(w.get());
  return all;
}

void GtkShell::build_window(const WindowRef& ref) {
  ShellWindow* w = find(ref);
  if (w == nullptr || w->window != nullptr) return;  // closed before it was made
  const WindowDescription& d = w->description;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* message_key = new WindowKey{this, ref};
  g_signal_connect_data(
      content, "script-message-received::tallyhall",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* key = static_cast<WindowKey*>(data);
        if (ShellWindow* sw = key->shell->find(key->ref)) key->shell->on_message(*sw, result);
      }),
      message_key, free_key, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler(content, message_channel);
  const char* allow[] = {"tallyhall://*/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      setup_script(bridge_.invoke_key, d.label, "/").c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                   "is-controlled-by-automation", settings_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* web_settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(web_settings, TRUE);
  switch_off_link_hints(web_settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window = window;
  w->view = view;
  GtkWindow* gw = GTK_WINDOW(window);
  gtk_window_set_title(gw, d.title.c_str());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  int width = static_cast<int>(std::lround(d.inner_size.width));
  int height = static_cast<int>(std::lround(d.inner_size.height));
  if (d.resizable) {
    gtk_window_set_default_size(gw, width, height);
    if (d.min_inner_size) {
      gtk_widget_set_size_request(GTK_WIDGET(view),
                                  static_cast<int>(std::lround(d.min_inner_size->width)),
                                  static_cast<int>(std::lround(d.min_inner_size->height)));
    }
  } else {
    // A window that cannot be resized takes its size from its content's request.
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    gtk_window_set_resizable(gw, FALSE);
  }
  gtk_window_set_deletable(gw, d.closable ? TRUE : FALSE);
  gtk_window_set_decorated(gw, d.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(gw, d.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(gw, d.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_focus_on_map(gw, d.focus ? TRUE : FALSE);
  if (d.position) {
    // The position is the frame's top-left corner in logical pixels.
    gtk_window_set_gravity(gw, GDK_GRAVITY_NORTH_WEST);
    gtk_window_move(gw, static_cast<int>(std::lround(d.position->x)),
                    static_cast<int>(std::lround(d.position->y)));
  }
  if (d.maximized) gtk_window_maximize(gw);
  if (d.fullscreen) gtk_window_fullscreen(gw);

  auto connect = [&](gpointer instance, const char* signal, GCallback callback) {
    g_signal_connect_data(instance, signal, callback, new WindowKey{this, ref}, free_key,
                          GConnectFlags{});
  };
  connect(window, "realize", G_CALLBACK(on_realize));
  connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* key = static_cast<WindowKey*>(data);
            key->shell->on_window_destroyed(key->ref.id);
          }));
  connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            auto* key = static_cast<WindowKey*>(data);
            return key->shell->on_delete_event(key->ref.id) ? TRUE : FALSE;
          }));
  // Through the queue like every event, so that a page hears of a focus change after the
  // answers handed over before it: an answer about the focus that the page hears after the
  // change is never older than the change.
  auto focus_changed = +[](GtkWidget*, GdkEventFocus* event, gpointer data) -> gboolean {
    auto* key = static_cast<WindowKey*>(data);
    GtkShell* shell = key->shell;
    shell->post([shell, label = key->ref.label, in = event->in != 0] {
      shell->broadcast("tallyhall://focus-changed", label, nlohmann::json(in));
    });
    return FALSE;
  };
  connect(window, "focus-in-event", G_CALLBACK(focus_changed));
  connect(window, "focus-out-event", G_CALLBACK(focus_changed));
  // The page's shortcuts are the window's own keys: GTK hands a key to the toplevel window,
  // whose handlers run before its class handler passes the key on to the web view, so a
  // shortcut acts whenever X gives this window the keys, whatever the focus model, and
  // neither types into the page nor reaches it as a key (Delete in a field deletes the
  // punch, not a letter).
  connect(window, "key-press-event",
          G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
            auto* key = static_cast<WindowKey*>(data);
            return key->shell->native_.key_pressed(key->ref, *event) ? TRUE : FALSE;
          }));
  connect(view, "drag-data-received",
          G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection,
                         guint, guint, gpointer data) {
            auto* key = static_cast<WindowKey*>(data);
            ShellWindow* sw = key->shell->find(key->ref);
            gchar** uris = gtk_selection_data_get_uris(selection);
            if (sw == nullptr || uris == nullptr) {
              g_strfreev(uris);
              return;
            }
            std::vector<std::string> paths;
            for (gchar** u = uris; *u != nullptr; ++u) {
              if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
                paths.emplace_back(path);
                g_free(path);
              }
            }
            g_strfreev(uris);
            key->shell->files_dropped(sw->ref, paths);
          }));
  if (!d.file_drop) gtk_drag_dest_unset(GTK_WIDGET(view));
  // A page whose web process died would leave a blank window: load it again.
  connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* key = static_cast<WindowKey*>(data);
        std::fprintf(
            stderr, "tallyhall: the page of window `%s` ended (%s); loading it again\n",
            key->ref.label.c_str(),
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
        if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(v);
      }));
  // A page's shortcuts end with the page. Once the next page is committed, every message of
  // the one before has been served, and the new one has sent none yet.
  connect(view, "load-changed",
          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event != WEBKIT_LOAD_COMMITTED) return;
            auto* key = static_cast<WindowKey*>(data);
            key->shell->native_.page_replaced(key->ref);
          }));
  // The windows show only the program's own pages: a navigation anywhere else (another
  // address a page or a link leads to, a file dropped on a page, which would replace it) is
  // refused, in every frame, and so is a new window for such an address. "about:blank" is the
  // empty page that a fresh view and WebDriver start from.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                       return FALSE;
                     auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(navigation);
                     WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                     const char* uri = webkit_uri_request_get_uri(request);
                     std::string_view address = uri != nullptr ? uri : "";
                     if (is_own_page_address(address) || address == "about:blank") return FALSE;
                     std::fprintf(stderr, "tallyhall: refused to show %s in a window\n",
                                  trace_line(address.substr(0, 200)).c_str());
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  if (trace_load()) {
    connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
          if (event != WEBKIT_LOAD_FINISHED) return;
          auto* key = static_cast<WindowKey*>(data);
          timespec now{};
          clock_gettime(CLOCK_REALTIME, &now);
          std::fprintf(stderr, "tallyhall: load-finished %s %lld.%06ld\n", key->ref.label.c_str(),
                       static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
        }));
  }

  std::string uri = std::string(page_origin) + "/" + d.page;
  webkit_web_view_load_uri(view, uri.c_str());
  if (d.visible) {
    gtk_widget_show_all(window);
    if (d.focus) gtk_window_present(gw);
  } else {
    gtk_widget_realize(window);
  }
}

bool GtkShell::on_delete_event(std::uint64_t id) {
  ShellWindow* target = nullptr;
  for (ShellWindow* w : windows())
    if (w->ref.id == id) target = w;
  if (target == nullptr) return false;
  const WindowDescription& d = target->description;
  if (d.close_request_to_page) {
    if (target->close_requested) return true;  // the page is still deciding
    target->close_requested = true;
    WindowRef ref = target->ref;
    // The page decides; if its script cannot run (no page, a foreign page), the window
    // closes, so that a broken page never keeps the program from ending.
    webkit_web_view_evaluate_javascript(
        target->view, "window.__tallyhall.closeRequested(); true", -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* key = static_cast<WindowKey*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value != nullptr) g_object_unref(value);
          if (error != nullptr) {
            g_error_free(error);
            key->shell->destroy_window(key->ref);
          }
          delete key;
        },
        new WindowKey{this, ref});
    return true;
  }
  if (!d.closable) settle_close_waiters(*target, false);
  return !d.closable;
}

void GtkShell::close_request_done(const WindowRef& ref, bool allow) {
  ShellWindow* w = find(ref);
  if (w == nullptr || !w->close_requested) return;  // only an answer to a request counts
  w->close_requested = false;
  if (allow) {
    destroy_window(ref);
  } else {
    settle_close_waiters(*w, false);
  }
}

void GtkShell::request_close(std::string_view label, std::function<void(bool)> closed) {
  post([this, label = std::string(label), closed = std::move(closed)]() mutable {
    ShellWindow* w = find(label);
    if (w == nullptr || w->view == nullptr || w->destroying) return closed(false);
    w->close_waiters.push_back(std::move(closed));
    WindowRef ref = w->ref;
    // What a window manager's close button leads to: the delete event as the window handles
    // it, then GTK's default of destroying the window unless the handler kept it. A page's
    // decision arrives later, through close_request_done.
    if (!on_delete_event(ref.id)) destroy_window(ref);
  });
}

bool GtkShell::close_window(std::string_view label) {
  ShellWindow* w = find(label);
  if (w == nullptr) return false;
  WindowRef ref = w->ref;
  post([this, ref] { destroy_window(ref); });
  return true;
}

void GtkShell::destroy_window(const WindowRef& ref) {
  ShellWindow* w = find(ref);
  if (w == nullptr || w->destroying) return;
  w->destroying = true;
  if (w->window != nullptr) {
    gtk_widget_destroy(w->window);  // "destroy" removes the entry
  } else {
    on_window_destroyed(ref.id);
  }
}

void GtkShell::on_window_destroyed(std::uint64_t id) {
  std::unique_ptr<ShellWindow> gone;
  bool none_left = false;
  {
    std::lock_guard lock(mutex_);
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if (it->second->ref.id == id) {
        gone = std::move(it->second);
        windows_.erase(it);
        break;
      }
    }
    none_left = windows_.empty();
  }
  if (gone) {
    native_.window_closed(gone->ref);
    // Before the loop may end: a waiter may still have work to do as the window goes.
    settle_close_waiters(*gone, true);
  }
  // The prompts still open go with the process, and so do dialogs: a prompt left alone would
  // keep the program running without a main window, and every later start would hand its
  // command line to it and open nothing.
  const bool ends_loop = none_left || (gone && gone->description.ends_event_loop);
  if (ends_loop && running_) {
    running_ = false;
    gtk_main_quit();
  }
}

std::optional<PhysicalPoint> GtkShell::inner_position(std::string_view label) {
  ShellWindow* w = find(label);
  if (w == nullptr || w->view == nullptr) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->view));
  if (gdk == nullptr) gdk = gtk_widget_get_window(w->window);
  if (gdk == nullptr) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  int scale = gdk_window_get_scale_factor(gdk);
  return PhysicalPoint{x * scale, y * scale};
}

void GtkShell::call_in_page(ShellWindow& window, const char* body, GVariant* arguments) {
  if (window.view == nullptr || window.destroying) return;
  webkit_web_view_call_async_javascript_function(window.view, body, -1, arguments, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void GtkShell::deliver_events(const std::vector<ShellWindow*>& to, const std::string& event,
                              const std::string& source, const std::string& payloads) {
  // One set of arguments for every window. GVariant takes only UTF-8, which the names and our
  // JSON writers give; anything else would be a writer's fault and is made UTF-8 rather than
  // refused.
  const auto text = [](const std::string& t) {
    return g_variant_new_string(is_utf8(t) ? t.c_str() : utf8_lossy(t).c_str());
  };
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "name", text(event));
  g_variant_builder_add(&builder, "{sv}", "source", text(source));
  g_variant_builder_add(&builder, "{sv}", "payloads", text(payloads));
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  for (ShellWindow* w : to) call_in_page(*w, event_function_body, arguments);
  g_variant_unref(arguments);
}

void GtkShell::broadcast(const std::string& event, const std::string& source,
                         const std::optional<nlohmann::json>& payload) {
  broadcast_text(event, source, payload ? js_value(*payload) : std::string("null"));
}

void GtkShell::broadcast_text(const std::string& event, const std::string& source,
                              const std::string& payload_json) {
  deliver_events(windows(), event, source, single_payload(payload_json));
}

void GtkShell::emit_serialized(std::string_view event, std::string payload_json) {
  post([this, name = std::string(event), text = std::move(payload_json)] {
    broadcast_text(name, "", text);
  });
}

void GtkShell::emit_run(std::string_view event, std::function<std::optional<std::string>()> next) {
  // The events go to a page in calls of many events each: one call per event makes the page
  // take every event as a task of its own, with a chance to lay out its table between any
  // two, and that costs a long sheet more than the rows themselves. Nothing else is run
  // between the calls of a run, so the page sees the same events in the same order.
  post([this, name = std::string(event), next = std::move(next)] {
    constexpr std::size_t call_bound = 64 * 1024;
    std::string payloads;
    const auto send = [this, &name, &payloads] {
      close_payloads(payloads);
      deliver_events(windows(), name, "", payloads);
      payloads.clear();
    };
    while (std::optional<std::string> payload = next()) {
      append_payload(payloads, *payload);
      if (payloads.size() >= call_bound) send();
    }
    if (!payloads.empty()) send();
  });
}

void GtkShell::emit(std::string_view event, const std::optional<nlohmann::json>& payload) {
  // Always through the queue, so that events and answers keep the order of hand-over.
  post([this, name = std::string(event), payload] { broadcast(name, "", payload); });
}

void GtkShell::deliver_answer(const WindowRef& caller, std::uint32_t id, nlohmann::json value) {
  post([this, caller, id, value = std::move(value)] {
    ShellWindow* w = find(caller);
    if (w == nullptr) return;  // the window has closed: dropped
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_double(id));
    g_variant_builder_add(&builder, "{sv}", "value", g_variant_new_string(js_value(value).c_str()));
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
    call_in_page(*w, answer_function_body, arguments);
    g_variant_unref(arguments);
  });
}

void GtkShell::ask_yes_no(std::string title, std::string message,
                          std::function<void(bool)> answered) {
  // No parent: the question is the program's, not a window's, and stays even when the window
  // that was in front closes.
  post([title = std::move(title), message = std::move(message),
        answered = std::move(answered)]() mutable {
    show_question(nullptr, QuestionKind::yes_no, title, std::move(message), std::move(answered));
  });
}

void GtkShell::show_message(std::string title, std::string message) {
  post([title = std::move(title), message = std::move(message)]() mutable {
    show_question(nullptr, QuestionKind::message, title, std::move(message), [](bool) {});
  });
}

void GtkShell::post(std::function<void()> work) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    schedule = !drain_scheduled_;
    drain_scheduled_ = true;
  }
  if (schedule) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          static_cast<GtkShell*>(data)->drain_queue();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
}

void GtkShell::drain_queue() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        drain_scheduled_ = false;
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

void GtkShell::run() {
  {
    std::lock_guard lock(mutex_);
    if (windows_.empty()) return;
  }
  running_ = true;
  gtk_main();
  destroy_what_is_left();
}

void GtkShell::destroy_what_is_left() {
  // The process may still finish its tasks before it ends: prompts and dialogs left on the
  // screen meanwhile would look alive and answer nothing.
  std::vector<WindowRef> open;
  for (ShellWindow* w : windows()) open.push_back(w->ref);
  for (const WindowRef& ref : open) destroy_window(ref);
  // Dialogs have no entry of the shell's: the questions and file choosers, and a question of
  // the program's own, which has no parent to go with. The list does not hold its windows,
  // and destroying one can destroy others with it, so each is held meanwhile.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) g_object_ref(l->data);
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    GtkWindow* window = GTK_WINDOW(l->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL)
      gtk_widget_destroy(GTK_WIDGET(window));
  }
  g_list_free_full(toplevels, g_object_unref);
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void GtkShell::files_dropped(const WindowRef& ref, const std::vector<std::string>& paths) {
  for (const auto& p : paths) add_dropped_path(bridge_.settings.file_scope, p);
  broadcast("tallyhall://file-drop", ref.label, nlohmann::json(paths));
}

void GtkShell::on_message(ShellWindow& window, WebKitJavascriptResult* message) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (value == nullptr || !jsc_value_is_string(value)) {
    std::fprintf(stderr, "tallyhall: dropped a page message that is not a text\n");
    return;
  }
  char* text = jsc_value_to_string(value);
  std::string message_text = text != nullptr ? text : "";
  g_free(text);
  const char* current = webkit_web_view_get_uri(window.view);
  receive_page_message(bridge_, window.ref, current != nullptr ? current : "", message_text);
}

}  // namespace webshell
