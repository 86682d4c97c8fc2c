// The baseline of the start-up benchmark: a bare WebKitGTK window of ours that loads the main
// page from the same page table through the same scheme, with nothing of the program around it.
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bare_scheme.h"

namespace {

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* trace = std::getenv("TALLYHALL_TRACE_LOAD");
  if (trace == nullptr || std::strcmp(trace, "1") != 0) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::fprintf(stderr, "tallyhall: load-finished main %lld.%06ld\n",
               static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
}

}  // namespace

int main() {
  setenv("GDK_BACKEND", "x11", 1);
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "tallyhall", bench::serve_embedded_page, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tallyhall");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tallyhall");
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1300, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "tallyhall://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
