// Request paths to page-table entries, and the entries' bytes unpacked with Brotli.
#include "webshell/core/page_server.h"

#include <brotli/decode.h>

#include <array>
#include <cstdio>
#include <string>

#include "webshell/core/plain_text.h"

namespace webshell {

namespace {

// It gives -1 for a non-hex character, which makes percent_decode keep the "%" literally.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" followed by two hex digits is one byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "a%20b" decodes to "a b", while a trailing "%4" stays
    // as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // The byte is high * 16 + low: "%41" is 65, 'A'. "%2F" yields "/", so a decoded path can
        // gain separators.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string request_path(std::string_view request) {
  // When neither "?" nor "#" is present, find_first_of gives npos and substr keeps the whole text.
  request = request.substr(0, request.find_first_of("?#"));
  // Only one trailing slash is removed, before decoding: "/docs/" becomes "/docs", and "/" becomes
  // empty, which then maps to "/index.html".
  if (!request.empty() && request.back() == '/') request.remove_suffix(1);
  std::string path = percent_decode(request);
  if (path.empty()) return "/index.html";
  // A leading slash is added so "settings" and "/settings" look up the same entry.
  if (path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

}  // namespace

void print_page_notice(std::string_view notice) {
  std::string line = trace_line(notice) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string_view page_content_type(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr std::array<Type, 7> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".htm", "text/html"},
  }};
  // The extension is taken from the last component only, so "/a.b/c" is application/octet-stream.
  // Matching is case-sensitive, so ".HTML" is unknown.
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view extension = name.substr(dot);
    for (const auto& type : kTypes) {
      if (type.extension == extension) return type.content_type;
    }
  }
  return "application/octet-stream";
}

PageResponse serve_page(std::span<const PageEntry> table, std::string_view request,
                        const PageNotice& notice) {
  PageResponse response;
  std::string path = request_path(request);
  const PageEntry* entry = find_page(table, path);
  if (entry == nullptr) {
    // The notice is given once, before any fallback is tried, and only when `notice` holds a
    // function.
    if (notice) notice("no page " + path + " in the page table; trying its fallbacks");
    // "/settings" tries "/settings.html", "/settings/index.html", then "/index.html". Any path
    // missing from the table therefore ends at the main page if the table has one.
    for (const std::string& candidate :
         {path + ".html", path + "/index.html", std::string("/index.html")}) {
      entry = find_page(table, candidate);
      if (entry != nullptr) break;
    }
  }
  if (entry == nullptr) {
    // The error names the decoded, normalised path rather than the raw request.
    response.error = "no page for the path " + path;
    return response;
  }

  ServedPage page;
  page.path = std::string(entry->path);
  page.content_type = std::string(page_content_type(entry->path));
  page.body.resize(entry->size);
  // The body is sized to the entry's recorded size, which is passed to the decoder as its capacity
  // through `unpacked`. A decoded count that differs from that size also fails, so a page is
  // served only with exactly the expected number of bytes.
  std::size_t unpacked = entry->size;
  BrotliDecoderResult result =
      BrotliDecoderDecompress(entry->compressed.size(), entry->compressed.data(), &unpacked,
                              reinterpret_cast<std::uint8_t*>(page.body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || unpacked != entry->size) {
    response.error = "the page " + page.path + " cannot be unpacked";
    return response;
  }
  response.page = std::move(page);
  return response;
}

}  // namespace webshell
