// The update check's downloads: one HTTPS address at a time with libcurl, the peer's
// certificate and host name checked against the system's trust store (or the PEM file that
// SSL_CERT_FILE names), redirects followed only to HTTPS, time and size bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

// An address read by libcurl's URL parser. `error` is empty when it is an https address with
// a host; `has_extras` tells whether it carries a user, a password, a query or a fragment.
struct HttpsAddress {
  std::string path;
  bool has_extras = false;
  std::string error;
};
HttpsAddress read_https_address(std::string_view url);

struct FetchLimits {
  std::size_t max_bytes = 0;
  std::chrono::seconds connect{15};
  std::chrono::seconds total{30};
  // A transfer slower than one KiB a second for this long ends.
  std::chrono::seconds stalled{30};
};

// Fetches the address and hands its body to `sink` piece by piece; a sink that returns false
// ends the transfer. Blocks the calling thread. Gives the failure's text, or an empty text when
// the whole body, with status 200, has reached the sink.
std::string https_fetch(const std::string& url, const FetchLimits& limits,
                        const std::function<bool(std::string_view)>& sink);

}  // namespace shell
