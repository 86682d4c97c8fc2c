#include "shell/instance_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/own_command_line.h"
#include "shell/process_end.h"
#include "shell/second_instance.h"
#include "webshell/core/plain_text.h"

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a second start waits for the running instance to take its command line up, from
// connecting to the answer. A running instance whose event loop is stuck longer than this
// does not hold later starts: they give up, say so on standard error and end with 0.
constexpr auto answer_bound = 10s;
// How long a start that finds the lock taken waits for the socket to appear: the first
// instance makes it right after taking the lock. Past this, the start runs without a guard.
constexpr auto socket_bound = 2s;
// How long the receiver waits for the rest of a message once a sender has connected; a
// sender writes its whole message at once.
constexpr auto message_bound = 5s;
// The largest message text taken, its closing NUL included: above what a command line can
// hold with the kernel's default limits (2 MiB of arguments and environment together).
constexpr std::uint32_t message_size_limit = 4u << 20;
// The answers: TRUE once on_second_instance has run; FALSE from an instance that is ending
// and will not take the start up.
constexpr std::uint32_t answer_true = 1;
constexpr std::uint32_t answer_false = 0;
// The exit code of a start that could neither hand its command line to the running instance
// nor become the instance itself: its start failed, as when start-up fails.
constexpr int start_failed = 101;

void notice(const std::string& text) {
  std::fprintf(stderr, "tallyhall: %s\n", webshell::trace_line(text).c_str());
  std::fflush(stderr);
}

std::string system_error(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Every number of the protocol is a 32-bit unsigned little-endian integer.
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t get_u32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= std::uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits until the descriptor is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, remaining_ms(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

enum class Transfer { done, closed, timed_out, failed };

Transfer read_exact(int fd, char* into, std::size_t size, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = recv(fd, into + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return Transfer::closed;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_ready(fd, POLLIN, deadline)) return Transfer::timed_out;
    } else if (errno != EINTR) {
      return Transfer::failed;
    }
  }
  return Transfer::done;
}

Transfer write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_ready(fd, POLLOUT, deadline)) return Transfer::timed_out;
    } else if (errno == EPIPE || errno == ECONNRESET) {
      return Transfer::closed;
    } else if (errno != EINTR) {
      return Transfer::failed;
    }
  }
  return Transfer::done;
}

// -- the runtime folder ---------------------------------------------------------------------

// A folder fit for the guard: a real folder of this user's that nobody else may write to,
// so that nobody else can put a lock or a socket of their own in its place.
bool is_own_private_folder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// XDG_RUNTIME_DIR when it is the user's own, else a folder of the user's own under the
// temporary folder, made with mode 0700 and checked (not followed if it is a link).
std::optional<std::string> runtime_folder(const std::string& identifier, std::string& why) {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    struct stat st {};
    if (stat(xdg, &st) == 0 && is_own_private_folder(st)) return std::string(xdg);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = (tmp && tmp[0] == '/') ? tmp : "/tmp";
  folder += "/" + identifier + "-" + std::to_string(geteuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = system_error(("cannot make " + folder).c_str());
    return std::nullopt;
  }
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = system_error(("cannot open " + folder).c_str());
    return std::nullopt;
  }
  struct stat st {};
  bool own = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (own && (st.st_mode & 077) != 0) own = fchmod(fd, 0700) == 0;
  close(fd);
  if (!own) {
    why = folder + " is not a private folder of this user's";
    return std::nullopt;
  }
  return folder;
}

// Where the running instance listens: the socket file in the runtime folder, or, when that
// path does not fit in sun_path (a long TMPDIR), a name in Linux's abstract namespace.
struct GuardAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  std::string path;   // the socket file; empty for an abstract name
  std::string shown;  // for notices: the path, or "@" and the abstract name
};

// An abstract name has no file and no permissions: any process may bind it first, so the
// running instance checks that its bind succeeded and a second start checks who listens.
// The name holds the user and the lock file's device and inode, so that every start that
// shares a lock shares the name and starts with another runtime folder do not meet.
GuardAddress guard_address(const std::string& socket_path, const std::string& socket_name,
                           const struct stat& lock) {
  GuardAddress a;
  a.address.sun_family = AF_UNIX;
  constexpr std::size_t room = sizeof a.address.sun_path;
  if (socket_path.size() < room) {
    std::memcpy(a.address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_path.size() + 1);
    a.path = socket_path;
    a.shown = socket_path;
    return a;
  }
  char identity[64];
  std::snprintf(identity, sizeof identity, "-%u-%llx-%llx", static_cast<unsigned>(geteuid()),
                static_cast<unsigned long long>(lock.st_dev),
                static_cast<unsigned long long>(lock.st_ino));
  std::string name = (socket_name + identity).substr(0, room - 1);
  // The first byte NUL marks the abstract namespace; the name is the bytes after it, as many
  // as the length says, with no NUL at its end.
  std::memcpy(a.address.sun_path + 1, name.data(), name.size());
  a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  a.shown = "@" + name;
  return a;
}

// The process at the other end of a connected Unix-domain socket (for a connecting start:
// the one that listens); its user is -1 when it cannot be told.
struct Peer {
  long long user = -1;
  pid_t process = 0;
};

Peer peer_of(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return {};
  return {peer.uid, peer.pid};
}

// -- this start's command line --------------------------------------------------------------

std::string current_directory() {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  return cwd ? cwd.get() : "";  // removed, or unreadable: sent empty
}

// -- the second start -----------------------------------------------------------------------

// A start whose command line the running instance took up ends with exit code 0. Like every
// end it goes through end_process, though it ends before any task can have started.
[[noreturn]] void end_second_start() {
  end_process(0);
}

// A start whose command line no instance took up, and that could not become the instance,
// says why and ends as a failed start.
[[noreturn]] void end_not_taken_up(const std::string& why) {
  notice(why);
  end_process(start_failed);
}

std::string not_taken_up_in_time() {
  return "the running instance did not take the command line up within " +
         std::to_string(answer_bound.count()) + " s";
}

// A socket connected to the running instance's, or -1 with errno set as connect left it.
int connect_to(const GuardAddress& guard) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&guard.address), guard.length) == 0)
    return fd;
  int error = errno;
  close(fd);
  errno = error;
  return -1;
}

// This start's message: the kind, the text's length and the text. Empty when the text is
// above what the running instance takes.
std::string second_start_message() {
  std::string text = second_start_text(current_directory(), own_command_line());
  if (text.size() > message_size_limit) return {};
  std::string message;
  put_u32(message, second_start_message_kind);
  put_u32(message, static_cast<std::uint32_t>(text.size()));
  message += text;
  return message;
}

enum class Relay { taken_up, not_taken_up, timed_out };

// Sends the message over the connected socket and waits for the answer; closes the socket.
// Only TRUE means that the instance took the start up: a connection that ends first (the
// instance ended or died) and any other answer (FALSE, from an instance that is ending) do not.
Relay relay(int fd, std::string_view message, Clock::time_point deadline) {
  char answer[4];
  Transfer sent = write_all(fd, message, deadline);
  Transfer got = sent == Transfer::done ? read_exact(fd, answer, sizeof answer, deadline) : sent;
  close(fd);
  if (got == Transfer::timed_out) return Relay::timed_out;
  if (got == Transfer::done && get_u32(answer) == answer_true) return Relay::taken_up;
  return Relay::not_taken_up;
}

// -- the first instance ---------------------------------------------------------------------

struct HeldGuard {
  int lock_fd = -1;
  int listen_fd = -1;  // the receiver thread's once it runs
  int stop_fd = -1;    // an eventfd that tells the receiver thread to end
  GuardAddress address;
  bool receiving = false;
};

std::mutex guard_mutex;
std::optional<HeldGuard> held_guard;  // guarded by guard_mutex

// With the lock held, no other instance has a socket: whatever stands at the socket path is
// not a running instance's (a socket left by one that was killed, or a folder, file or link
// put there), and it goes. A link is removed itself, never followed, and a folder goes with
// what it holds; nothing outside the runtime folder is touched.
void clear_socket_path(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) notice("cannot remove what stands at " + path + ": " + error.message());
}

void open_socket(HeldGuard& guard) {
  if (!guard.address.path.empty()) clear_socket_path(guard.address.path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return notice(system_error("cannot make the guard's socket"));
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&guard.address.address),
                          guard.address.length) == 0;
  if (!bound && guard.address.path.empty() && errno == EADDRINUSE) {
    // Only this instance, holding the lock, may listen on the name: another process has it.
    notice("the guard's socket name " + guard.address.shown +
           " is taken by another process: second starts are not received");
    close(fd);
    return;
  }
  if (!bound || (!guard.address.path.empty() && chmod(guard.address.path.c_str(), 0600) != 0) ||
      listen(fd, 64) != 0) {
    notice(system_error(("cannot listen on " + guard.address.shown).c_str()));
    close(fd);
    return;
  }
  int stop = eventfd(0, EFD_CLOEXEC);
  if (stop < 0) {
    notice(system_error("cannot make the guard's stop signal"));
    close(fd);
    return;
  }
  guard.listen_fd = fd;
  guard.stop_fd = stop;
}

bool peer_has_hung_up(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// One relayed start handed to the event loop. It runs there only while its sender still
// waits: a sender that has given up has been told that its start was not taken up.
struct Handover {
  enum class State { waiting, running, done, abandoned };
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::waiting;
};

struct Receiver {
  int listen_fd;
  int stop_fd;
  webshell::Shell* app;
  std::string product_name;
};

void answer(int fd, std::uint32_t value = answer_true) {
  std::string bytes;
  put_u32(bytes, value);
  write_all(fd, bytes, Clock::now() + message_bound);
}

bool signalled(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

void serve_connection(const Receiver& receiver, int fd) {
  if (long long user = peer_of(fd).user; user != geteuid()) {
    notice("refused a second start from user " + std::to_string(user));
    return;
  }
  auto deadline = Clock::now() + message_bound;
  std::array<char, 8> header;
  if (read_exact(fd, header.data(), header.size(), deadline) != Transfer::done)
    return notice("refused a second-start message that was cut off");
  std::uint32_t kind = get_u32(header.data());
  std::uint32_t size = get_u32(header.data() + 4);
  if (size > message_size_limit)
    return notice("refused a second-start message of " + std::to_string(size) + " bytes");
  std::string text(size, '\0');
  if (read_exact(fd, text.data(), size, deadline) != Transfer::done)
    return notice("refused a second-start message that was cut off");
  if (kind != second_start_message_kind) return answer(fd);
  // A sender that gave up while this instance could not run (stopped, say) is not relayed.
  if (peer_has_hung_up(fd)) return;

  auto handover = std::make_shared<Handover>();
  receiver.app->post([handover, app = receiver.app, product = receiver.product_name,
                      start = decode_second_start(text)] {
    {
      std::lock_guard lock(handover->mutex);
      if (handover->state != Handover::State::waiting) return;
      handover->state = Handover::State::running;
    }
    on_second_instance(*app, product, start);
    {
      std::lock_guard lock(handover->mutex);
      handover->state = Handover::State::done;
    }
    handover->changed.notify_all();
  });
  std::unique_lock lock(handover->mutex);
  while (!handover->changed.wait_for(lock, 50ms,
                                     [&] { return handover->state == Handover::State::done; })) {
    if (handover->state != Handover::State::waiting) continue;
    if (peer_has_hung_up(fd)) {
      handover->state = Handover::State::abandoned;
      return;
    }
    // The guard is being given up: the event loop has ended, or an update is about to start
    // the new program, and the start will not be taken up here. FALSE tells the sender at
    // once, so that it takes the guard itself (or hands its start to whoever took it).
    if (signalled(receiver.stop_fd)) {
      handover->state = Handover::State::abandoned;
      lock.unlock();
      answer(fd, answer_false);
      return;
    }
  }
  answer(fd);
}

// The guard's own thread: takes connections one after the other until the guard is given up.
void receive(Receiver receiver) {
  for (;;) {
    std::array<pollfd, 2> wait{pollfd{receiver.listen_fd, POLLIN, 0},
                               pollfd{receiver.stop_fd, POLLIN, 0}};
    if (poll(wait.data(), wait.size(), -1) < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(100ms);
      continue;
    }
    if (wait[1].revents) break;
    if (!(wait[0].revents & POLLIN)) continue;
    int fd = accept4(receiver.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    serve_connection(receiver, fd);
    close(fd);
  }
  close(receiver.listen_fd);
  close(receiver.stop_fd);
}

}  // namespace

void set_up_instance_guard(const std::string& identifier) {
  InstanceNames names = instance_names(identifier);
  std::string why;
  auto folder = runtime_folder(identifier, why);
  if (!folder) return notice("running without an instance guard: " + why);
  std::string lock_path = *folder + "/" + names.mutex_name;
  const std::string socket_name = names.class_name + "_" + names.window_title;

  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd < 0)
    return notice(system_error(("running without an instance guard: " + lock_path).c_str()));
  struct stat lock_file {};
  if (fstat(lock_fd, &lock_file) != 0) {
    close(lock_fd);
    return notice(system_error(("running without an instance guard: " + lock_path).c_str()));
  }

  const GuardAddress address = guard_address(*folder + "/" + socket_name, socket_name, lock_file);
  // Since when this start has waited for an instance's socket to take a connection: from the
  // start, and again from each instance that ended before it took the start up.
  auto waiting_since = Clock::now();
  // The instance that this start last handed its message to, and until when it may take it
  // up: an instance holds a start at most answer_bound from the first connection to it, however
  // often it ends a connection without an answer.
  pid_t instance = 0;
  Clock::time_point instance_deadline{};
  std::string message;  // made at the first connection
  for (;;) {
    if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // The first instance, or the instance that follows one that ended before it took this
      // start up: this start runs, with its own command line.
      HeldGuard guard;
      guard.lock_fd = lock_fd;
      guard.address = address;
      open_socket(guard);
      std::lock_guard lock(guard_mutex);
      held_guard = std::move(guard);
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      close(lock_fd);
      return notice(system_error("running without an instance guard: cannot lock"));
    }
    // An instance runs: hand it this start, once its socket takes connections, and only if
    // the process that listens is this user's. Another user's may have bound the abstract
    // name first; the command line is not for it, and the start runs without a guard.
    int fd = connect_to(address);
    if (fd >= 0) {
      const Peer peer = peer_of(fd);
      if (peer.user != geteuid()) {
        close(fd);
        close(lock_fd);
        return notice("running without an instance guard: " + address.shown + " is held by user " +
                      std::to_string(peer.user) + ", not by this user");
      }
      if (message.empty()) message = second_start_message();
      if (message.empty()) {
        close(fd);
        end_not_taken_up("the command line is too long to hand to the running instance");
      }
      if (peer.process != instance) {
        instance = peer.process;
        instance_deadline = Clock::now() + answer_bound;
      }
      switch (relay(fd, message, instance_deadline)) {
        case Relay::taken_up:
          end_second_start();
        case Relay::timed_out:
          end_not_taken_up(not_taken_up_in_time());
        case Relay::not_taken_up:
          break;
      }
      // The instance ended or died before it took the start up (its lock goes with it), or it
      // is ending: take the guard, or hand the start to the instance that took it meanwhile.
      if (Clock::now() >= instance_deadline) end_not_taken_up(not_taken_up_in_time());
      waiting_since = Clock::now();
      std::this_thread::sleep_for(20ms);
      continue;
    }
    const bool busy = errno == EAGAIN;  // its backlog is full: it is there, and busy
    auto waited = Clock::now() - waiting_since;
    if (busy && waited >= answer_bound) end_not_taken_up(not_taken_up_in_time());
    if (!busy && waited >= socket_bound) {
      // An instance holds the lock but cannot receive: run without a guard.
      close(lock_fd);
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

void receive_second_starts(webshell::Shell& app, std::string product_name) {
  std::lock_guard lock(guard_mutex);
  if (!held_guard || held_guard->listen_fd < 0 || held_guard->receiving) return;
  held_guard->receiving = true;
  std::thread(receive,
              Receiver{held_guard->listen_fd, held_guard->stop_fd, &app, std::move(product_name)})
      .detach();
}

void release_instance_guard() {
  std::lock_guard lock(guard_mutex);
  if (!held_guard) return;
  HeldGuard& guard = *held_guard;
  // The socket goes while the lock is still held, so it can never be a later instance's; an
  // abstract name goes with the listening socket.
  if (guard.listen_fd >= 0) {
    if (!guard.address.path.empty()) unlink(guard.address.path.c_str());
    if (guard.receiving) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto written = write(guard.stop_fd, &one, sizeof one);
    } else {
      close(guard.listen_fd);
      close(guard.stop_fd);
    }
  }
  close(guard.lock_fd);
  held_guard.reset();
}

}  // namespace shell
