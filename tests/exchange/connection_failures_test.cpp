// The connection's failures: a refused client password, no server at the address, a server
// that stops part-way through the connect, a certificate that is not trusted or names another
// host. Each gives "Error: " + the client
// error text as the reason, and the same text as a line on standard output.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "exchange_fixture.h"

namespace exchange_test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct ConnectionFailure {
  json answer;
  std::string printed;
  Clock::duration took{};
};

ConnectionFailure call_capturing_output(Page& page, const std::string& command) {
  testing::internal::CaptureStdout();
  auto started = Clock::now();
  json answer = page.call(command, login("anna", "user-secret-pw"));
  ConnectionFailure result{answer, testing::internal::GetCapturedStdout(), Clock::now() - started};
  return result;
}

// The reason, and the line on standard output that carries the same text.
void expect_connection_failure(const ConnectionFailure& f, const std::string& begins,
                               const std::string& password) {
  ASSERT_EQ(f.answer.size(), 2u) << f.answer;
  EXPECT_EQ(f.answer[0], "!ERROR!");
  std::string reason = f.answer[1].get<std::string>();
  EXPECT_TRUE(reason.starts_with(begins)) << reason;
  EXPECT_EQ(f.printed, reason + "\n");
  EXPECT_EQ(reason.find(password), std::string::npos);
  EXPECT_EQ(reason.find("user-secret-pw"), std::string::npos);
}

TEST_F(ExchangeTest, ARefusedClientPasswordIsAnAuthorizationViolation) {
  setenv("TALLYHALL_CLIENT_PASSWORD", "not-the-password", 1);
  auto f = call_capturing_output(page, "get_user_data");
  expect_connection_failure(f, "Error: authorization violation", "not-the-password");
}

TEST_F(ExchangeTest, AListsConnectionFailureIsWrappedInOneMoreArray) {
  setenv("TALLYHALL_CLIENT_USER", "nobody", 1);
  testing::internal::CaptureStdout();
  json answer = page.call("get_categories", login("anna"));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(answer.size(), 1u) << answer;
  ASSERT_EQ(answer[0].size(), 2u);
  EXPECT_EQ(answer[0][0], "!ERROR!");
  EXPECT_TRUE(answer[0][1].get<std::string>().starts_with("Error: authorization violation"));
}

// A listener that accepts TCP connections and never writes: the client waits for the server's
// greeting until its connection time-out.
struct SilentListener {
  int port = 0;
  int fd = bind_loopback(port, 8);
  ~SilentListener() { close(fd); }
};

TEST_F(ExchangeTest, AServerThatNeverAnswersTimesOutAfterFiveSeconds) {
  SilentListener silent;
  setenv("TALLYHALL_SERVER_ADDRESS", ("tls://localhost:" + std::to_string(silent.port)).c_str(), 1);
  auto f = call_capturing_output(page, "get_user_data");
  expect_connection_failure(f, "Error: timed out", server.client_password);
  EXPECT_GT(f.took, std::chrono::milliseconds(4500));
  EXPECT_LT(f.took, std::chrono::milliseconds(9000));
}

// A server that stops part-way through the connect: it accepts, sends a message server's
// greeting asking for TLS, reads whatever the client sends, and then says nothing more, or
// trickles one byte of a TLS record every `trickle` once the client has begun its handshake, so
// that the handshake is always just about to get its answer. It notes when the client closes
// its end.
struct StallingServer {
  static constexpr std::string_view greeting =
      "INFO {\"server_id\":\"stalling\",\"version\":\"2.9.10\",\"proto\":1,"
      "\"auth_required\":true,\"tls_required\":true,\"max_payload\":1048576}\r\n";

  explicit StallingServer(std::optional<std::chrono::milliseconds> trickle) : trickle(trickle) {
    serving = std::thread([this] { serve(); });
  }
  ~StallingServer() {
    stop = true;
    serving.join();
    close(listener);
  }

  // Whether the client has closed the connection, waiting up to `limit` for it.
  bool client_closed_within(std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    while (!client_closed && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return client_closed;
  }

  void serve() {
    int client = -1;
    while (!stop && client < 0) {
      pollfd waiting{listener, POLLIN, 0};
      if (poll(&waiting, 1, 50) == 1) client = accept(listener, nullptr, nullptr);
    }
    if (client < 0) return;
    bool written =
        write(client, greeting.data(), greeting.size()) == static_cast<ssize_t>(greeting.size());
    // A TLS handshake record of 16 KiB: its header, then its body one byte at a time.
    const std::string record_header("\x16\x03\x03\x40\x00", 5);
    std::size_t trickled = 0;
    std::optional<Clock::time_point> next_byte;
    while (written && !stop) {
      pollfd reading{client, POLLIN, 0};
      if (poll(&reading, 1, 20) == 1) {
        char buffer[4096];
        if (read(client, buffer, sizeof buffer) <= 0) {
          client_closed = true;
          break;
        }
        if (!next_byte) next_byte = Clock::now();
      }
      if (trickle && next_byte && Clock::now() >= *next_byte) {
        const char byte = trickled < record_header.size() ? record_header[trickled] : '\0';
        written = write(client, &byte, 1) == 1;
        ++trickled;
        next_byte = Clock::now() + *trickle;
      }
    }
    close(client);
  }

  std::optional<std::chrono::milliseconds> trickle;
  int port = 0;
  int listener = bind_loopback(port, 8);
  std::atomic<bool> stop{false};
  std::atomic<bool> client_closed{false};
  std::thread serving;
};

TEST_F(ExchangeTest, AServerThatStopsAfterItsGreetingTimesOutWithinTheConnectLimit) {
  struct Case {
    const char* what;
    std::optional<std::chrono::milliseconds> trickle;
  };
  const Case cases[] = {
      {"falls silent", std::nullopt},
      {"trickles its handshake", std::chrono::milliseconds(300)},
  };
  for (const auto& c : cases) {
    StallingServer stalling(c.trickle);
    setenv("TALLYHALL_SERVER_ADDRESS", ("tls://localhost:" + std::to_string(stalling.port)).c_str(),
           1);
    auto f = call_capturing_output(page, "get_user_data");
    expect_connection_failure(f, "Error: timed out", server.client_password);
    EXPECT_GT(f.took, std::chrono::milliseconds(4500)) << c.what;
    EXPECT_LT(f.took, std::chrono::milliseconds(7000)) << c.what;
    // Nothing of the attempt is left waiting on the server: the client has let it go.
    EXPECT_TRUE(stalling.client_closed_within(std::chrono::milliseconds(2000))) << c.what;
  }
  // The next call, to a server that does its part, goes through.
  server.export_client_settings();
  serve_one_answer("timesheet.get-user-data", "timesheet.send-user-data.", "OK", "0|Ng|Ann|a@x");
  EXPECT_EQ(page.call("get_user_data", login("anna")), json({"0", "Ng", "Ann", "a@x"}));
}

TEST_F(ExchangeTest, NoListenerAtThePortIsRefusedAtOnce) {
  setenv("TALLYHALL_SERVER_ADDRESS", ("tls://localhost:" + std::to_string(free_port())).c_str(), 1);
  auto f = call_capturing_output(page, "get_user_data");
  expect_connection_failure(f, "Error: ", server.client_password);
  EXPECT_LT(f.took, std::chrono::seconds(3));
}

TEST_F(ExchangeTest, AnUnknownHostIsADnsError) {
  setenv("TALLYHALL_SERVER_ADDRESS", "tls://no-such-host.invalid:8343", 1);
  auto f = call_capturing_output(page, "get_user_data");
  expect_connection_failure(f, "Error: DNS error", server.client_password);
}

TEST_F(ExchangeTest, NoAddressSetIsAParseFailure) {
  unsetenv("TALLYHALL_SERVER_ADDRESS");
  auto f = call_capturing_output(page, "get_user_data");
  expect_connection_failure(f, "Error: failed to parse server or server list",
                            server.client_password);
}

TEST_F(ExchangeTest, ACertificateFromAnUntrustedAuthorityIsRefused) {
  // Another CA of the same name: the server's certificate does not chain to it.
  std::string other = server.folder + "/other";
  std::filesystem::create_directory(other);
  Certificates untrusted = make_certificates(other, {"DNS:localhost"});
  setenv("SSL_CERT_FILE", untrusted.ca_file.c_str(), 1);
  auto f = call_capturing_output(page, "get_user_data");
  expect_connection_failure(f, "Error: TLS error", server.client_password);
}

// Every account that has logged in to the server so far, over the connections still open and
// those closed; the server's monitoring must be on.
std::vector<std::string> logged_in_accounts(const TestServer& server) {
  json connections =
      json::parse(http_get(server.monitor_port, "/connz?state=all&auth=true"))["connections"];
  std::vector<std::string> accounts;
  for (const json& c : connections)
    if (c.contains("authorized_user")) accounts.push_back(c["authorized_user"]);
  return accounts;
}

// A server with its monitoring on, so that a test can ask which accounts have logged in to it.
struct MonitoredServerTest : ::testing::Test {
  TestServer server;
  Page page;
  explicit MonitoredServerTest(const std::vector<std::string>& certificate_names)
      : server(certificate_names, false) {
    server.monitor_port = free_port();
    server.start();
    server.export_client_settings();
  }
};

// The server's certificate names only another host.
struct WrongHostTest : MonitoredServerTest {
  WrongHostTest() : MonitoredServerTest({"DNS:elsewhere.example"}) {}
};

struct MonitoredTest : MonitoredServerTest {
  MonitoredTest() : MonitoredServerTest({"DNS:localhost", "IP:127.0.0.1"}) {}
};

TEST_F(WrongHostTest, ACertificateForAnotherHostIsRefused) {
  auto f = call_capturing_output(page, "get_user_data");
  expect_connection_failure(f, "Error: TLS error", server.client_password);
}

TEST_F(WrongHostTest, AnAddressWithoutAHostIsRefusedBeforeTheLogInIsSent) {
  // Each of these leaves the host empty, which the client would take for "localhost" while the
  // certificate's host name went unchecked.
  const std::string port = std::to_string(server.port);
  for (const std::string& address : {"tls://:" + port, ":" + port, "tls://@:" + port,
                                     "tls://[]:" + port, ",tls://localhost:" + port}) {
    setenv("TALLYHALL_SERVER_ADDRESS", address.c_str(), 1);
    auto f = call_capturing_output(page, "get_user_data");
    expect_connection_failure(
        f, "Error: failed to parse server or server list: the server address names no host",
        server.client_password);
    EXPECT_LT(f.took, std::chrono::seconds(1)) << address;
  }
  EXPECT_EQ(logged_in_accounts(server), std::vector<std::string>{});
}

TEST_F(MonitoredTest, AnAddressThatListsServersIsRefusedBeforeTheLogInIsSent) {
  // The host-name check names one host, and nats.c would hold every server of a list to it.
  const std::string good = server.address();
  const std::string dead = "tls://localhost:" + std::to_string(free_port());
  for (const std::string& address :
       {dead + "," + good, good + "," + good, good + ", " + good, good + ","}) {
    setenv("TALLYHALL_SERVER_ADDRESS", address.c_str(), 1);
    auto f = call_capturing_output(page, "get_user_data");
    expect_connection_failure(f,
                              "Error: failed to parse server or server list: the server address "
                              "holds a list of servers",
                              server.client_password);
    EXPECT_LT(f.took, std::chrono::seconds(1)) << address;
  }
  EXPECT_EQ(logged_in_accounts(server), std::vector<std::string>{});
}

// The system's trust store stood in for by a hashed directory of the test's own that holds only
// the server's CA (SSL_CERT_DIR, which OpenSSL reads for its default directory).
struct TrustedRootsTest : MonitoredTest {
  Responder responder{server};
  TrustedRootsTest() {
    std::string directory = server.folder + "/system-like-store";
    std::filesystem::create_directory(directory);
    std::filesystem::copy_file(server.certificates.ca_file, directory + "/server-ca.pem");
    if (run_program({"openssl", "rehash", directory}, server.folder + "/rehash.log") != 0)
      ADD_FAILURE() << "openssl rehash failed";
    setenv("SSL_CERT_DIR", directory.c_str(), 1);
    responder.on("timesheet.get-user-data", [](Responder& r, const Received& request) {
      r.respond(request, "OK");
      r.publish("timesheet.send-user-data.anna-" + request_id_of(request.payload), "0|Ng|Ann|a@x");
    });
  }
};

TEST_F(TrustedRootsTest, SslCertFileReplacesTheSystemStore) {
  // A CA of another name, so that the server's issuer is not found in the file by its name and
  // is looked for in the directory, as an attacker's CA would be.
  std::string other = server.folder + "/other";
  std::filesystem::create_directory(other);
  Certificates another_ca = make_certificates(other, {"DNS:localhost"}, "Another test CA");

  // Named by SSL_CERT_FILE, a file without the server's CA: the system's store does not vouch
  // for the server then, and neither password leaves the client.
  setenv("SSL_CERT_FILE", another_ca.ca_file.c_str(), 1);
  auto f = call_capturing_output(page, "get_user_data");
  expect_connection_failure(f, "Error: TLS error", server.client_password);
  for (const auto& account : logged_in_accounts(server)) EXPECT_NE(account, "tallyhallclient");
  for (const auto& r : responder.received()) EXPECT_NE(r.subject, "timesheet.get-user-data");

  // The system's store vouches when SSL_CERT_FILE is not set or empty; the file does when it
  // holds the server's CA.
  struct Case {
    const char* what;
    std::optional<std::string> file;
  };
  const Case trusted[] = {{"no SSL_CERT_FILE", std::nullopt},
                          {"an empty SSL_CERT_FILE", ""},
                          {"the server's CA in SSL_CERT_FILE", server.certificates.ca_file}};
  for (const auto& c : trusted) {
    if (c.file)
      setenv("SSL_CERT_FILE", c.file->c_str(), 1);
    else
      unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(page.call("get_user_data", login("anna")), json({"0", "Ng", "Ann", "a@x"})) << c.what;
  }
}

}  // namespace
}  // namespace exchange_test
