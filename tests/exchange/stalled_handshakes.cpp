/*
 * Fakes a server that stalls every TLS handshake. A background thread accepts loopback connections
 * and writes an INFO greeting that demands TLS. It then reads and discards whatever each client
 * sends and never replies. begun_ counts the clients whose first bytes have arrived. The
 * constructor binds the listener and starts serve; the destructor sets stop_, joins the thread and
 * closes the listener.
 */
#include "stalled_handshakes.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include "test_server.h"

namespace exchange_test {
namespace {

constexpr std::string_view greeting =
    "INFO {\"server_id\":\"stalled\",\"version\":\"2.9.10\",\"proto\":1,"
    "\"auth_required\":true,\"tls_required\":true,\"max_payload\":1048576}\r\n";

}  // namespace

StalledHandshakes::StalledHandshakes() {
  // bind_loopback writes the port it chose into port_, and the listen backlog is 128.
  listener_ = bind_loopback(port_, 128);
  serving_ = std::thread([this] { serve(); });
}

StalledHandshakes::~StalledHandshakes() {
  // serve checks stop_ on every pass, and each poll waits at most 20 ms, so the join returns
  // quickly.
  stop_ = true;
  serving_.join();
  close(listener_);
}

bool StalledHandshakes::wait_for_handshakes(int count, std::chrono::seconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (begun_ < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void StalledHandshakes::serve() {
  struct Client {
    int fd;
    bool begun;
  };
  std::vector<Client> clients;
  while (!stop_) {
    // Rebuilt on every pass: index 0 is the listener and index i + 1 is clients[i].
    std::vector<pollfd> watched{{listener_, POLLIN, 0}};
    for (const Client& c : clients) watched.push_back({c.fd, POLLIN, 0});
    // On a timeout or a poll error the pass is skipped, and stop_ is checked again.
    if (poll(watched.data(), watched.size(), 20) <= 0) continue;
    std::vector<Client> open;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client c = clients[i];
      if ((watched[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[4096];
        // A read of 0 or an error means the client is gone: its socket is closed and it is left
        // out of the next list.
        if (read(c.fd, buffer, sizeof buffer) <= 0) {
          close(c.fd);
          continue;
        }
        // The client's first bytes after the greeting: its CONNECT comes only after TLS, so
        // these begin the handshake.
        if (!c.begun) {
          c.begun = true;
          ++begun_;
        }
      }
      open.push_back(c);
    }
    if ((watched[0].revents & POLLIN) != 0) {
      int fd = accept(listener_, nullptr, nullptr);
      // A connection is kept only when the whole greeting was written; otherwise it is closed.
      if (fd >= 0 &&
          write(fd, greeting.data(), greeting.size()) == static_cast<ssize_t>(greeting.size()))
        open.push_back({fd, false});
      else if (fd >= 0)
        close(fd);
    }
    clients = std::move(open);
  }
  for (const Client& c : clients) close(c.fd);
}

}  // namespace exchange_test
