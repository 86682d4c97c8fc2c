#include "server/exchange_settings.h"

#include <cstdlib>
#include <filesystem>

namespace server {
namespace {

std::string environment(const char* name, std::string fallback = {}) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : fallback;
}

constexpr std::string_view parse_failure = "failed to parse server or server list: ";

}  // namespace

ExchangeSettings settings_from_environment() {
  ExchangeSettings settings;
  settings.server_address = environment("TALLYHALL_SERVER_ADDRESS");
  settings.client_user = environment("TALLYHALL_CLIENT_USER", settings.client_user);
  settings.client_password = environment("TALLYHALL_CLIENT_PASSWORD");
  return settings;
}

std::string expected_host_name(std::string_view address) {
  address = address.substr(0, address.find(','));
  if (std::size_t scheme = address.find("://"); scheme != std::string_view::npos)
    address.remove_prefix(scheme + 3);
  address = address.substr(0, address.find('/'));
  if (std::size_t at = address.rfind('@'); at != std::string_view::npos)
    address.remove_prefix(at + 1);
  if (address.starts_with('[')) {
    std::size_t close = address.find(']');
    return std::string(address.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  return std::string(address.substr(0, address.find(':')));
}

std::optional<std::string> unusable_address(std::string_view address) {
  if (address.empty())
    return std::string(parse_failure) + "no server address is set (TALLYHALL_SERVER_ADDRESS)";
  if (expected_host_name(address).empty())
    return std::string(parse_failure) +
           "the server address names no host (TALLYHALL_SERVER_ADDRESS)";
  // The host-name check names one host, and nats.c holds every server of a list to it: a
  // second server with a certificate for its own name would always be refused, and one that
  // passed would prove only that its certificate also names the first host.
  if (address.find(',') != std::string_view::npos)
    return std::string(parse_failure) +
           "the server address holds a list of servers (a \",\"); give one server "
           "(TALLYHALL_SERVER_ADDRESS)";
  return std::nullopt;
}

TrustedRoots trusted_roots() {
  std::string named = environment("SSL_CERT_FILE");
  if (!named.empty()) return {named, true};
  // Debian's bundle of the system store; other distributions keep it elsewhere.
  for (const char* bundle : {"/etc/ssl/certs/ca-certificates.crt",
                             "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/cert.pem"}) {
    std::error_code ec;
    if (std::filesystem::exists(bundle, ec)) return {bundle, false};
  }
  return {"/etc/ssl/certs/ca-certificates.crt", false};
}

}  // namespace server
