// The program's scheme as the benchmarks' bare WebKitGTK windows serve it: the same page table,
// the same serving rules, nothing of the program's shell around it.
#pragma once

#include <webkit2/webkit2.h>

namespace bench {

// A URI scheme request handler for webkit_web_context_register_uri_scheme.
void serve_embedded_page(WebKitURISchemeRequest* request, gpointer);

}  // namespace bench
