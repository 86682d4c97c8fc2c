/*
 * Provides a throw-away TLS nats-server for the tests, plus helpers for processes, ports and HTTP.
 * A TestServer makes a temporary folder and uses openssl to create a CA and a server certificate
 * in it. start then writes a config for a free loopback port, spawns nats-server and polls until
 * the port accepts connections. stop terminates and reaps the child, and the destructor stops the
 * server and deletes the folder.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace exchange_test {

namespace fs = std::filesystem;

namespace {

std::string make_temp_folder() {
  std::string pattern = (fs::temp_directory_path() / "tallyhall-exchange-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the created folder's path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The child appends its stdout and stderr to the log file, then runs the program found on PATH. If
// exec fails, the child ends with _exit(127) and skips the parent's cleanup. The parent gets the
// child's pid.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// True only when a TCP connect to the loopback port succeeds; start uses this as the sign that the
// server is listening.
bool port_accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

std::string nats_server_program() {
  for (const char* candidate : {"/usr/sbin/nats-server", "/usr/bin/nats-server"})
    if (fs::exists(candidate)) return candidate;
  // When neither fixed path exists, execvp searches PATH for the bare name.
  return "nats-server";
}

}  // namespace

int run_program(const std::vector<std::string>& argv, const std::string& log) {
  pid_t pid = spawn(argv, log);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Certificates make_certificates(const std::string& folder, const std::vector<std::string>& names,
                               const std::string& ca_name) {
  Certificates c{folder, folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
  std::string log = folder + "/openssl.log";
  std::string san = "subjectAltName=";
  for (std::size_t i = 0; i < names.size(); ++i) san += (i ? "," : "") + names[i];
  std::ofstream(folder + "/ext.cnf") << san << "\nbasicConstraints=CA:FALSE\n"
                                     << "extendedKeyUsage=serverAuth\n";
  // The exit statuses are ORed together, so any nonzero status, -1 included, makes the whole step
  // fail.
  int failed = 0;
  // Creates a self-signed CA key and certificate, then a server key and request, then signs the
  // request with the CA using the extensions from ext.cnf.
  failed |= run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", folder + "/ca.key",
                         "-out", c.ca_file, "-days", "2", "-subj", "/CN=" + ca_name},
                        log);
  failed |= run_program(
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", c.key_file, "-out", folder + "/server.csr", "-subj", "/CN=test server"},
      log);
  failed |= run_program({"openssl", "x509", "-req", "-in", folder + "/server.csr", "-CA", c.ca_file,
                         "-CAkey", folder + "/ca.key", "-CAcreateserial", "-out", c.cert_file,
                         "-days", "2", "-extfile", folder + "/ext.cnf"},
                        log);
  if (failed != 0) throw std::runtime_error("openssl failed; see " + log);
  return c;
}

std::string http_get(int port, const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // HTTP/1.0 makes the server close the connection after its answer, and that ends the read loop
    // at EOF.
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        response.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  std::size_t body = response.find("\r\n\r\n");
  // Returns an empty string if the connect or write failed, or if no blank line separates the
  // headers from the body.
  return body == std::string::npos ? std::string() : response.substr(body + 4);
}

int bind_loopback(int& port, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, and getsockname then reads back which one it chose.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  if (backlog > 0) listen(fd, backlog);
  return fd;
}

int free_port() {
  int port = 0;
  // The socket is closed at once, so another process can take the port before the caller uses it.
  close(bind_loopback(port));
  return port;
}

std::string random_password() {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!%*";
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  // Each of the 60 characters is drawn independently from the 65-character alphabet.
  std::string password(60, ' ');
  for (char& c : password) c = alphabet[pick(source)];
  return password;
}

// Delegates with start_now left at true, so the server is running when construction ends.
TestServer::TestServer() : TestServer({"DNS:localhost", "IP:127.0.0.1"}) {}

TestServer::TestServer(const std::vector<std::string>& certificate_names, bool start_now)
    : folder(make_temp_folder()), certificates(make_certificates(folder, certificate_names)) {
  if (start_now) start();
}

TestServer::~TestServer() {
  stop();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

std::string TestServer::address() const {
  return "tls://localhost:" + std::to_string(port);
}

void TestServer::export_client_settings() const {
  setenv("TALLYHALL_SERVER_ADDRESS", address().c_str(), 1);
  setenv("TALLYHALL_CLIENT_USER", "tallyhallclient", 1);
  setenv("TALLYHALL_CLIENT_PASSWORD", client_password.c_str(), 1);
  setenv("SSL_CERT_FILE", certificates.ca_file.c_str(), 1);
}

void TestServer::start() {
  // A port taken by another test between the probe and the start makes the server exit; try
  // again on another.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Each attempt takes a new port and rewrites the config file.
    port = free_port();
    std::ofstream(folder + "/server.conf")
        << "listen: \"127.0.0.1:" << port << "\"\n"
        << "tls {\n  cert_file: \"" << certificates.cert_file << "\"\n  key_file: \""
        << certificates.key_file << "\"\n  timeout: 5\n}\n"
        << (monitor_port ? "http: \"127.0.0.1:" + std::to_string(monitor_port) + "\"\n" : "")
        << "authorization {\n  users: [\n"
        << "    {user: \"tallyhallclient\", password: \"" << client_password << "\"}\n"
        << "    {user: \"responder\", password: \"" << responder_password << "\"}\n  ]\n}\n";
    pid = spawn({nats_server_program(), "-c", folder + "/server.conf"}, folder + "/server.log");
    // Waits up to 200 × 10 ms = 2 s, but stops early if the child has already exited.
    for (int i = 0; i < 200; ++i) {
      if (port_accepts(port)) return;
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reaps the child, whether it is still running or has exited, before the next attempt.
    stop();
  }
  throw std::runtime_error("nats-server did not start; see " + folder + "/server.log");
}

void TestServer::stop() {
  // A pid of 0 or less means no server is running, so calling stop twice, or destroying the object
  // after stop, does nothing.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace exchange_test
