// A process that uses the exchange ends cleanly whatever its calls left running: run many times,
// a program whose call has just given up on a stalled TLS handshake ends with its own status,
// never by a signal, though the interrupted connect is still unwinding in the TLS library as
// the process ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stalled_handshakes.h"

namespace exchange_test {
namespace {

pid_t start_program(const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    execl(EXIT_PROGRAM, EXIT_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST(ProcessEnd, EndsCleanlyRightAfterACallGaveUpOnAStalledHandshake) {
  StalledHandshakes stalled;
  setenv("TALLYHALL_SERVER_ADDRESS", ("tls://localhost:" + std::to_string(stalled.port())).c_str(),
         1);
  setenv("TALLYHALL_CLIENT_PASSWORD", "not-sent", 1);
  unsetenv("SSL_CERT_FILE");  // the system's store: the handshake never gets far enough to use it
  const std::string log = testing::TempDir() + "exit_after_stalled_connect.log";
  std::remove(log.c_str());
  // The crash this guards against came in a few runs of a hundred, so many runs, a few at once.
  constexpr int runs = 120;
  constexpr int at_once = 8;
  std::map<std::string, int> endings;  // "exit N" or "signal N", and how often
  std::vector<pid_t> running;
  auto reap_one = [&] {
    int status = 0;
    pid_t done = waitpid(running.front(), &status, 0);
    running.erase(running.begin());
    if (done < 0)
      ++endings["lost"];
    else if (WIFSIGNALED(status))
      ++endings["signal " + std::to_string(WTERMSIG(status))];
    else
      ++endings["exit " + std::to_string(WEXITSTATUS(status))];
  };
  for (int i = 0; i < runs; ++i) {
    if (running.size() == at_once) reap_one();
    running.push_back(start_program(log));
  }
  while (!running.empty()) reap_one();
  EXPECT_EQ(endings, (std::map<std::string, int>{{"exit 0", runs}})) << "see " << log;
  EXPECT_GE(stalled.handshakes_begun(), 1);
}

}  // namespace
}  // namespace exchange_test
