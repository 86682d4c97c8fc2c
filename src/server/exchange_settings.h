// The three settings of the message-server exchange, read from the environment at each call, and
// the rules for the address and the trusted roots. The settings are never printed, logged or
// shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace server {

struct ExchangeSettings {
  std::string server_address;  // e.g. "tls://timesheets.example:8343"
  std::string client_user = "tallyhallclient";
  std::string client_password;
};

// TALLYHALL_SERVER_ADDRESS, TALLYHALL_CLIENT_USER (default "tallyhallclient") and
// TALLYHALL_CLIENT_PASSWORD.
ExchangeSettings settings_from_environment();

// The host name that the server's certificate must carry: the host of the address (of its first
// part, should it hold a list), without scheme, user information, port or IPv6 brackets.
std::string expected_host_name(std::string_view server_address);

// Why the address cannot be used, as the client error text, before anything is sent to it:
// no address, no host (nats.c would connect to localhost, and an empty expected host name checks
// nothing), or a list of servers, which nats.c would check against the one host name of its
// first. nullopt for an address of one server.
std::optional<std::string> unusable_address(std::string_view server_address);

// The certificates that vouch for the server: the PEM file that SSL_CERT_FILE names, in place of
// the system's store; when it is not set (or empty), the system's store, whose bundle is `file`.
struct TrustedRoots {
  std::string file;
  bool file_alone = false;
};
TrustedRoots trusted_roots();

}  // namespace server
