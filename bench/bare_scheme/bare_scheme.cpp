/*
 * Answers each request for the scheme from the embedded page table. It takes the path from the
 * request's URI and asks the page server for that page. If the server refuses, the request ends
 * with a not-found error carrying the server's reason; otherwise it ends with the page body as a
 * stream, tagged with the page's content type.
 */
#include "bare_scheme.h"

#include <string>

#include "webshell/core/page_server.h"
#include "webshell/core/page_table.h"

namespace bench {

void serve_embedded_page(WebKitURISchemeRequest* request, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  auto slash = uri.find('/', uri.find("://") + 3);
  std::string path = slash == std::string::npos ? "/" : uri.substr(slash);
  webshell::PageResponse served = webshell::serve_page(webshell::embedded_pages(), path);
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(served.page->body.data(), served.page->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(served.page->body.size()));
  webkit_uri_scheme_response_set_content_type(response, served.page->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace bench
