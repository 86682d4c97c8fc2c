// A process that uses the exchange and ends as soon as its call has given up on a stalled TLS
// handshake, while the interrupted connect is still unwinding inside nats.c and OpenSSL. It
// ends with status 0 when the call gave up as it should; the test that runs it many times
// wants every run to end that way, and none by a signal.
#include <chrono>
#include <cstdio>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "server/connect_deadline.h"
#include "shell/async_command_task.h"

int main() {
  auto connected = asio::co_spawn(asio::make_strand(shell::task_runtime()),
                                  server::connect_within(server::settings_from_environment(),
                                                         std::chrono::milliseconds(300)),
                                  asio::use_future)
                       .get();
  std::printf("%s\n", connected.error.c_str());
  return connected.connection == nullptr && connected.error == "timed out" ? 0 : 2;
}
