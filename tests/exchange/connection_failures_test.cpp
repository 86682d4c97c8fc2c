// The connection's failures: a refused client password, no server at the address, a
// certificate that is not trusted or names another host. Each gives "Error: " + the client
// error text as the reason, and the same text as a line on standard output.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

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
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  SilentListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    listen(fd, 8);
  }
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

struct WrongHostTest : ::testing::Test {
  TestServer server{{"DNS:elsewhere.example"}};
  Page page;
  WrongHostTest() { server.export_client_settings(); }
};

TEST_F(WrongHostTest, ACertificateForAnotherHostIsRefused) {
  auto f = call_capturing_output(page, "get_user_data");
  expect_connection_failure(f, "Error: TLS error", server.client_password);
}

}  // namespace
}  // namespace exchange_test
