// A listener on 127.0.0.1 that plays a message server stuck in the TLS handshake for every
// client at once: it greets each with a server's INFO asking for TLS, takes whatever the client
// sends and never answers. A client's connect then waits in its handshake until it gives up.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace exchange_test {

class StalledHandshakes {
 public:
  StalledHandshakes();
  ~StalledHandshakes();
  StalledHandshakes(const StalledHandshakes&) = delete;
  StalledHandshakes& operator=(const StalledHandshakes&) = delete;

  int port() const { return port_; }
  // Clients whose handshake has begun: their first TLS bytes have come in.
  int handshakes_begun() const { return begun_; }
  // Waits until at least `count` handshakes have begun, at most `limit`; true when they have.
  bool wait_for_handshakes(int count, std::chrono::seconds limit) const;

 private:
  void serve();

  int port_ = 0;
  int listener_ = -1;
  std::atomic<int> begun_{0};
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

}  // namespace exchange_test
