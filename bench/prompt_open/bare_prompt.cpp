// The baseline of the prompt-opening benchmark: a bare WebKitGTK program of ours with a main
// window like the program's, which on a page's message "PAGE WIDTH HEIGHT X Y" opens a window
// of that size at that place whose view loads the page from the same page table through the
// same scheme, with nothing of the program around it. WebKitWebDriver starts it as it starts
// the program (WEBKIT_INSPECTOR_SERVER set): every view is then controlled by automation, as
// the program's views are in a build with automation, so that both are measured alike.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "bare_scheme.h"

namespace {

struct Bare {
  WebKitWebContext* context = nullptr;
  WebKitWebView* main = nullptr;
  bool automation = false;
};

WebKitWebView* new_view(Bare& bare, WebKitUserContentManager* content) {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", bare.context,
                                      "user-content-manager", content,
                                      "is-controlled-by-automation", bare.automation, nullptr));
}

void open_window(Bare& bare, const std::string& request) {
  std::istringstream in(request);
  std::string page;
  int width = 0, height = 0, x = 0, y = 0;
  if (!(in >> page >> width >> height >> x >> y)) return;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitWebView* view = new_view(bare, content);
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(window);
  gtk_window_set_title(gw, "Bare prompt");
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
  gtk_window_set_resizable(gw, FALSE);
  gtk_window_set_keep_above(gw, TRUE);
  gtk_window_move(gw, x, y);
  // WebDriver's close of the window's handle.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  std::string uri = "tallyhall://localhost/" + page;
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(gw);
}

void on_open(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  open_window(*static_cast<Bare*>(data), text != nullptr ? text : "");
  g_free(text);
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Bare*>(data)->main;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "prompt-bare-window");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

int main() {
  setenv("GDK_BACKEND", "x11", 1);
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  Bare bare;
  bare.automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  bare.context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(bare.context, "tallyhall", bench::serve_embedded_page,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(bare.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tallyhall");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tallyhall");
  if (bare.automation) {
    webkit_web_context_set_automation_allowed(bare.context, TRUE);
    g_signal_connect(bare.context, "automation-started", G_CALLBACK(on_automation_started), &bare);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::open", G_CALLBACK(on_open), &bare);
  webkit_user_content_manager_register_script_message_handler(content, "open");
  bare.main = new_view(bare, content);
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1300, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare.main));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(bare.main, "tallyhall://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
