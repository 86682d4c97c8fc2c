// Serving a window's request for a page from the page table: the path rules with their
// fallbacks to the main page, unpacking, and the content type.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "webshell/core/page_table.h"

namespace webshell {

// The content-security policy sent with every page and file of the page table. The pages load
// nothing but the shell's own scheme: images, scripts, style sheets, fonts, media, frames,
// workers, fetch, XHR, WebSocket and beacons to any other address (data: and blob: included)
// are refused by the web view, which tells the page with a "securitypolicyviolation" event.
// Inline scripts and styles and eval stay allowed: the pages' markup uses inline handlers and
// style attributes, and the policy is about where a page reaches, not how it is written.
// Navigation is refused by the shell's own navigation policy, which says so on standard error.
inline constexpr const char* page_content_policy =
    "default-src tallyhall:; script-src tallyhall: 'unsafe-inline' 'unsafe-eval'; "
    "style-src tallyhall: 'unsafe-inline'; form-action tallyhall:";

struct ServedPage {
  std::string path;          // the table entry that was served, e.g. "/settings.html"
  std::string content_type;  // e.g. "text/html"; page_content_policy goes with every page
  std::string body;          // unpacked bytes
};

struct PageResponse {
  std::optional<ServedPage> page;  // set when served
  std::string error;               // set when not; names the requested path
  explicit operator bool() const { return page.has_value(); }
};

// Receives the notice that a requested path is not in the table and fallbacks are tried.
using PageNotice = std::function<void(std::string_view notice)>;

// Writes the notice as one line on standard error, outside text in it escaped (trace_line).
void print_page_notice(std::string_view notice);

// `request` is the address after the origin ("/settings?x=1#top"); what follows "?" or "#"
// is ignored, a trailing "/" dropped, the rest percent-decoded, and an empty path is
// "/index.html". Looked up unchanged, then with ".html", then with "/index.html" appended,
// then "/index.html"; the first miss is reported through `notice`.
PageResponse serve_page(std::span<const PageEntry> table, std::string_view request,
                        const PageNotice& notice = print_page_notice);

// The content type for a file name's extension; application/octet-stream when unknown.
std::string_view page_content_type(std::string_view path);

}  // namespace webshell
