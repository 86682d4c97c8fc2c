#include "server/connect_deadline.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "server/blocking_call.h"
#include "server/client_error_text.h"

namespace server {
namespace {

// How often a stalled connect is interrupted once the call has given up: a signal that comes
// while its thread is between two reads interrupts nothing, so it is sent until the connect
// has returned.
constexpr std::chrono::milliseconds interrupt_interval{20};

void on_interrupt(int) {}  // only there so that a blocking read returns EINTR

// The highest real-time signal that nothing else has claimed, with a handler installed without
// SA_RESTART; chosen once. 0 when there is none.
int interrupt_signal() {
  static const int chosen = [] {
    for (int candidate = SIGRTMAX; candidate >= SIGRTMIN; --candidate) {
      struct sigaction current {};
      if (sigaction(candidate, nullptr, &current) != 0) continue;
      if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
      struct sigaction ours {};
      ours.sa_handler = on_interrupt;
      sigemptyset(&ours.sa_mask);
      if (sigaction(candidate, &ours, nullptr) == 0) return candidate;
    }
    return 0;
  }();
  return chosen;
}

// While it is open, the interrupt reaches the thread that opened it. Closing it blocks the
// signal again and takes out any that is still pending, so that no interrupt meant for the
// connect can reach what the thread does next (the release of a connection that came too late).
class InterruptWindow {
 public:
  explicit InterruptWindow(int signal) : signal_(signal) {
    sigemptyset(&only_);
    if (signal_ != 0) sigaddset(&only_, signal_);
    pthread_sigmask(SIG_UNBLOCK, &only_, &before_);
  }
  InterruptWindow(const InterruptWindow&) = delete;
  InterruptWindow& operator=(const InterruptWindow&) = delete;
  ~InterruptWindow() { close(); }

  void close() {
    if (closed_) return;
    closed_ = true;
    pthread_sigmask(SIG_BLOCK, &only_, nullptr);
    const timespec no_wait{};
    for (;;) {
      int taken = sigtimedwait(&only_, nullptr, &no_wait);
      if (taken == signal_ || (taken < 0 && errno == EINTR)) continue;
      break;
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  int signal_;
  sigset_t only_;
  sigset_t before_;
  bool closed_ = false;
};

// What the call and its connect on a thread of its own share. Exactly one of the two decides
// what becomes of the connect's result, under the mutex: the connect hands it over while the
// call still waits, or the call gives up first and the connect destroys what it gets.
struct ConnectAttempt {
  std::mutex mutex;
  bool connecting = false;  // `thread` is inside the connect and may be interrupted
  pthread_t thread{};
  bool handed_over = false;
  bool given_up = false;
  Connected result;
  // Wakes the waiting call on its strand. Dropped when the call gives up, so that nothing of
  // the runtime is held by an attempt that outlives its call.
  std::function<void()> wake_call;
};

void run_attempt(const std::shared_ptr<ConnectAttempt>& attempt, const ExchangeSettings& settings) {
  const int signal = interrupt_signal();
  {
    std::lock_guard lock(attempt->mutex);
    // The thread began only after the call's limit (a machine frozen that long): it has answered.
    if (attempt->given_up) return;
    attempt->thread = pthread_self();
    attempt->connecting = true;
  }
  InterruptWindow window(signal);
  Connected connected = connect_to_server(settings);
  std::function<void()> wake;
  {
    std::lock_guard lock(attempt->mutex);
    attempt->connecting = false;
    if (!attempt->given_up) {
      attempt->result = std::move(connected);
      attempt->handed_over = true;
      wake = std::move(attempt->wake_call);
    }
  }
  // No interrupt can be sent any more; one still pending goes before anything else runs here.
  window.close();
  if (!wake) {
    natsConnection_Destroy(connected.connection);
    return;
  }
  wake();
}

asio::awaitable<void> interrupt_until_returned(std::shared_ptr<ConnectAttempt> attempt,
                                               int signal) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (;;) {
    {
      std::lock_guard lock(attempt->mutex);
      if (!attempt->connecting) break;
      pthread_kill(attempt->thread, signal);
    }
    pause.expires_after(interrupt_interval);
    std::error_code ignored;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

}  // namespace

asio::awaitable<Connected> connect_within(ExchangeSettings settings,
                                          std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto strand = co_await asio::this_coro::executor;
  auto wake = std::make_shared<asio::steady_timer>(strand);
  auto attempt = std::make_shared<ConnectAttempt>();
  // The wake-up runs on this strand, so it cannot fall between the check below and the start
  // of the wait: either it ran before the check, or it cancels the wait.
  attempt->wake_call = [strand, wake] { asio::post(strand, [wake] { wake->cancel(); }); };
  // A thread of its own, started now: the connect begins with the call, whatever other calls'
  // connects are stalled on, and the limit counts this connect alone.
  start_blocking_thread(
      [attempt, settings = std::move(settings)] { run_attempt(attempt, settings); });

  bool interrupt = false;
  for (;;) {
    {
      std::lock_guard lock(attempt->mutex);
      // A result that is there at the deadline is taken, not the deadline.
      if (attempt->handed_over) co_return std::move(attempt->result);
      if (std::chrono::steady_clock::now() >= deadline) {
        attempt->given_up = true;
        attempt->wake_call = nullptr;
        interrupt = attempt->connecting;
        break;
      }
    }
    wake->expires_at(deadline);
    std::error_code ignored;
    co_await wake->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }

  const int signal = interrupt_signal();
  if (interrupt && signal != 0)
    asio::co_spawn(strand, interrupt_until_returned(attempt, signal), asio::detached);
  co_return Connected{nullptr, client_error_text(NatsOperation::connect, NATS_TIMEOUT, "")};
}

}  // namespace server
