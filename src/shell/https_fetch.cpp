/*
 * Checks that an address is a plain HTTPS one using libcurl's URL parser, then downloads it with
 * one easy handle. Each chunk is fed to a caller's sink, within byte, time and redirect limits.
 * `Transfer` is the state shared between `https_fetch` and the write callback, which it reaches
 * through `CURLOPT_WRITEDATA`. A fetch returns an empty string on success and the reason
 * otherwise.
 */
#include "shell/https_fetch.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace shell {
namespace {

// libcurl's global setup must run once before any easy handle; `call_once` ensures that even when
// threads race to fetch.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Deleters let `unique_ptr` free libcurl's handles on every early return.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// One part of a parsed address, or nothing when the address has none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  // libcurl allocates the part's text; it is copied, then released with `curl_free`.
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text = value;
  curl_free(value);
  return text;
}

// Both write-callback failures return the same code to libcurl, so these two flags record which
// reason stopped the transfer.
struct Transfer {
  std::size_t max_bytes = 0;
  const std::function<bool(std::string_view)>* sink = nullptr;
  std::size_t received = 0;
  bool too_large = false;
  bool sink_stopped = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // A body without a length is bounded here; one with a length by CURLOPT_MAXFILESIZE_LARGE.
  if (t->received + n > t->max_bytes) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->received += n;
  if (!(*t->sink)(std::string_view(data, n))) {
    t->sink_stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

HttpsAddress read_https_address(std::string_view text) {
  HttpsAddress address;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) {
    address.error = "out of memory";
    return address;
  }
  // `curl_url_set` needs a NUL-terminated string, which a `string_view` need not be.
  std::string owned(text);
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0); rc != CURLUE_OK) {
    address.error =
        std::string("the address `") + owned + "` cannot be read: " + curl_url_strerror(rc);
    return address;
  }
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme || *scheme != "https") {
    address.error = "the address `" + owned + "` is not an https address";
    return address;
  }
  if (url_part(url.get(), CURLUPART_HOST).value_or("").empty()) {
    address.error = "the address `" + owned + "` names no host";
    return address;
  }
  // An address without a path reads as "/".
  address.path = url_part(url.get(), CURLUPART_PATH).value_or("/");
  // A user, password, query or fragment sets `has_extras`; the configuration refuses an update
  // host that brings any of them.
  address.has_extras =
      url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD) ||
      url_part(url.get(), CURLUPART_QUERY) || url_part(url.get(), CURLUPART_FRAGMENT);
  return address;
}

std::string https_fetch(const std::string& url, const FetchLimits& limits,
                        const std::function<bool(std::string_view)>& sink) {
  // A bad address is refused before libcurl is set up, with `read_https_address`'s own text.
  if (HttpsAddress address = read_https_address(url); !address.error.empty()) return address.error;
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return "libcurl cannot start a transfer";
  CURL* c = curl.get();
  // Zeroed so that an empty buffer can be told apart when the error is reported below.
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer{limits.max_bytes, &sink};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // signals and threads do not mix
  // Both the first request and every redirect are limited to https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Verifies the server's certificate chain and that its name matches the host.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* roots = std::getenv("SSL_CERT_FILE"); roots != nullptr && *roots != '\0') {
    // Only the named file is trusted, as for the message server.
    curl_easy_setopt(c, CURLOPT_CAINFO, roots);
    // Clears the directory of roots, so that only the named file is consulted.
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(limits.total.count()));
  // A transfer that runs below 1024 bytes per second for `stalled` seconds is aborted.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stalled.count()));
  // A declared length above the limit fails before any body arrives.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  // HTTP statuses of 400 and above become a transfer error instead of a body.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  CURLcode rc = curl_easy_perform(c);
  if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return url + " is larger than " + std::to_string(limits.max_bytes) + " bytes";
  if (transfer.sink_stopped) return url + ": the download was stopped";
  if (rc != CURLE_OK)
    return url + ": " + (error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Any final status other than 200, such as 204, is refused even though the transfer itself
  // succeeded.
  if (status != 200) return url + ": the server answered with status " + std::to_string(status);
  return {};
}

}  // namespace shell
