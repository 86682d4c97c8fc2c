// The three settings of the message-server exchange, read from the environment at each call.
// They are never printed, logged or shown.
#pragma once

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

// The host name that the server's certificate must carry: the host of the first address of
// the list, without scheme, user information, port or IPv6 brackets.
std::string expected_host_name(std::string_view server_address);

// The PEM file of trusted roots: the file that SSL_CERT_FILE names, else the system bundle.
std::string trusted_roots_file();

}  // namespace server
