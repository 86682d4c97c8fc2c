// A throw-away nats-server on 127.0.0.1 with TLS and user/password authorization, its CA and
// certificates made with openssl in a temporary folder, and a free port.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace exchange_test {

// Makes a CA named `ca_name` and a server certificate signed by it for the given host names and
// addresses (e.g. {"DNS:localhost", "IP:127.0.0.1"}). Gives the folder's files: ca.pem,
// server.pem, server.key.
struct Certificates {
  std::string folder;
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
};
Certificates make_certificates(const std::string& folder, const std::vector<std::string>& names,
                               const std::string& ca_name = "Tallyhall test CA");

// A TCP socket bound to a free port of 127.0.0.1, which it writes to `port`; listening with
// `backlog` when that is above 0.
int bind_loopback(int& port, int backlog = 0);

// A port on 127.0.0.1 that was free a moment ago.
int free_port();

// A random password of 60 characters from the letters, the digits and "!", "%", "*".
std::string random_password();

struct TestServer {
  TestServer();  // certificates for localhost and 127.0.0.1; started
  explicit TestServer(const std::vector<std::string>& certificate_names, bool start_now = true);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string folder;
  Certificates certificates;
  int port = 0;
  std::string client_password = random_password();
  std::string responder_password = random_password();
  pid_t pid = -1;
  int monitor_port = 0;  // nats-server's HTTP monitoring, when set before start()

  std::string address() const;  // tls://localhost:PORT
  // Sets the environment the client reads: address, client user and password, SSL_CERT_FILE.
  void export_client_settings() const;
  void start();
  void stop();
};

// The body of an HTTP GET of `path` from 127.0.0.1:port (for the server's monitoring).
std::string http_get(int port, const std::string& path);

// Runs a program with arguments and waits for it; its output goes to `log`. Exit status.
int run_program(const std::vector<std::string>& argv, const std::string& log);

}  // namespace exchange_test
