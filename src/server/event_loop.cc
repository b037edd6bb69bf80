// An event loop: its connections and their turns, the idle clock, and
// accepting from the shared listeners, on one epoll instance in one thread.
#include "server/event_loop.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>

#include "server/listeners.h"
#include "server/protocol_text.h"
#include "server/server_log.h"
#include "server/session.h"

long long monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

constexpr int kAcceptsPerWakeup = 64;
constexpr int kReadsPerTurn = 4;
constexpr std::size_t kReadChunk = 16384;

const char kBusy[] = "420 Server temporarily unavailable\r\n";

std::string errno_text() { return std::strerror(errno); }

struct Connection;

// What an epoll event points at.
struct Watch {
  enum Kind { listener, wake, connection, other } kind;
  int fd;
  Connection* conn;
  std::function<void()> on_readable = {};  // for `other`
};

struct Connection {
  Connection(Backend& backend, const ServerFacts& facts, std::string msg_id, SessionLimits limits)
      : session(backend, facts, std::move(msg_id), limits) {}
  Watch watch{Watch::connection, -1, nullptr};
  std::string peer;
  Session session;
  std::string out;            // responses; out[0, sent) is gone already
  std::size_t sent = 0;
  std::string pending;        // read but not yet taken: output was at its bound
  bool input_closed = false;  // the client has sent all it will
  bool dead = false;          // closed; freed once the current events are handled
  bool registered = false;
  bool queued = false;        // in the loop's ready_ list, its next turn due
  std::uint32_t events = 0;
  long long started_ms = 0;
  long long active_ms = 0;
  unsigned long long bytes_in = 0;
  unsigned long long bytes_out = 0;
  std::list<Connection>::iterator self;

  std::size_t unsent() const { return out.size() - sent; }
};

}  // namespace

struct EventLoop::Impl {
  explicit Impl(LoopShared& s) : shared(s), options(s.options) {}
  ~Impl();

  bool start(std::string* error);
  void run();
  void accept_from(int fd);
  void refuse(int fd, const std::string& peer, const char* why);
  void open_connection(int fd, const std::string& peer);
  void on_event(Connection& c, std::uint32_t events);
  void take_turn(Connection& c);
  void take_round();
  void flush(Connection& c);
  void settle(Connection& c);
  bool wants_input(const Connection& c) const;
  void touch(Connection& c);
  void close_connection(Connection& c, const std::string& reason);
  void expire_idle();
  int wait_timeout() const;
  void hold_still();
  void shut_down();
  void count_connections();

  LoopShared& shared;
  const ServeOptions& options;
  ServerFacts facts_;
  SessionLimits limits_;
  int epoll_ = -1;
  int spare_ = -1;  // given up to accept one more client and refuse it when descriptors run out
  Watch wake_watch_{Watch::wake, -1, nullptr};
  std::list<Watch> other_watches_;
  std::list<Watch> listener_watches_;
  std::list<Connection> connections_;  // least recently active first
  std::list<Connection> graveyard_;    // closed during the current events
  // Connections with work they can do now (commands read, a DEFINE being
  // sent, room for output), in the order they get their next turn.
  std::deque<Connection*> ready_;
  std::atomic<bool> stopping_{false};
  long long now_ = 0;
};

EventLoop::Impl::~Impl() {
  if (spare_ >= 0) close(spare_);
  if (wake_watch_.fd >= 0) close(wake_watch_.fd);
  if (epoll_ >= 0) close(epoll_);
}

bool EventLoop::Impl::start(std::string* error) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_watch_.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || wake_watch_.fd < 0) {
    *error = "epoll: " + errno_text();
    return false;
  }
  spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::vector<std::pair<Watch*, std::uint32_t>> watches{{&wake_watch_, EPOLLIN}};
  for (int fd : shared.listeners) {
    listener_watches_.push_back(Watch{Watch::listener, fd, nullptr});
    // One loop is woken per client that connects, not every loop.
    watches.push_back({&listener_watches_.back(), EPOLLIN | EPOLLEXCLUSIVE});
  }
  for (auto [w, events] : watches) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = w;
    int added = epoll_ctl(epoll_, EPOLL_CTL_ADD, w->fd, &ev);
    if (added != 0 && errno == EINVAL && (events & EPOLLEXCLUSIVE) != 0) {
      // A kernel (or an emulator) without it: every loop wakes, one accepts.
      ev.events = events & ~static_cast<std::uint32_t>(EPOLLEXCLUSIVE);
      added = epoll_ctl(epoll_, EPOLL_CTL_ADD, w->fd, &ev);
    }
    if (added != 0) {
      *error = "epoll_ctl: " + errno_text();
      return false;
    }
  }
  facts_.host = shared.host;
  facts_.software = std::string("lexitab serve ") + LEXITAB_VERSION;
  LoopShared* s = &shared;
  facts_.uptime = [s] { return (monotonic_ms() - s->started_ms) / 1000; };
  limits_.match_limit = options.match_limit;
  return true;
}

void EventLoop::Impl::run() {
  std::vector<epoll_event> events(256);
  while (!stopping_.load()) {
    const int timeout = ready_.empty() ? wait_timeout() : 0;
    int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
    if (n < 0 && errno != EINTR) {
      log_line(LogLevel::error, "epoll_wait: " + errno_text());
      break;
    }
    now_ = monotonic_ms();
    for (int i = 0; i < n; ++i) {
      auto* w = static_cast<Watch*>(events[i].data.ptr);
      if (w->kind == Watch::listener) {
        accept_from(w->fd);
      } else if (w->kind == Watch::other) {
        w->on_readable();
      } else if (w->kind == Watch::wake) {
        std::uint64_t count;
        ssize_t ignored = read(w->fd, &count, sizeof count);
        (void)ignored;  // a wake-up only: what to do is in the shared flags
      } else if (!w->conn->dead) {
        on_event(*w->conn, events[i].events);
      }
    }
    take_round();
    graveyard_.clear();
    expire_idle();
    graveyard_.clear();
    if (shared.hold.load()) hold_still();
  }
  shut_down();
}

// Waits, between rounds, while the backend is reopened: no request is
// answered from a database that is being replaced.
void EventLoop::Impl::hold_still() {
  std::unique_lock<std::mutex> lock(shared.mutex);
  ++shared.held;
  shared.changed.notify_all();
  shared.changed.wait(lock, [this] { return !shared.hold.load(); });
  --shared.held;
}

void EventLoop::Impl::count_connections() {
  facts_.connections_open = shared.connections_open.load();
  facts_.connections_served = shared.connections_served.load();
}

void EventLoop::Impl::accept_from(int listen_fd) {
  for (int i = 0; i < kAcceptsPerWakeup; ++i) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if ((errno == EMFILE || errno == ENFILE) && spare_ >= 0) {
        // Out of descriptors: the waiting client would make the listener
        // ready for ever. Give up the spare to take it, and refuse it.
        close(spare_);
        fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) refuse(fd, address_text(addr), "no file descriptors left");
        spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
        return;
      }
      log_line(LogLevel::warning, "accept: " + errno_text());
      return;
    }
    std::string peer = address_text(addr);
    // Counted over every loop: a connection is taken only below the limit.
    unsigned long open = shared.connections_open.load();
    bool taken = false;
    while (open < options.max_clients && !(taken = shared.connections_open.compare_exchange_weak(open, open + 1))) {
    }
    if (!taken) {
      refuse(fd, peer, "too many clients");
      continue;
    }
    open_connection(fd, peer);
  }
}

void EventLoop::Impl::refuse(int fd, const std::string& peer, const char* why) {
  ssize_t ignored = send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;  // the client is turned away either way
  close(fd);
  log_line(LogLevel::warning, peer + ": refused with 420, " + why);
}

void EventLoop::Impl::open_connection(int fd, const std::string& peer) {
  std::string msg_id = "<" + std::to_string(getpid()) + "." + std::to_string(++shared.serial) + "." +
                       std::to_string(time(nullptr)) + "@" + facts_.host + ">";
  ++shared.connections_served;
  count_connections();
  connections_.emplace_back(shared.backend, facts_, std::move(msg_id), limits_);
  Connection& c = connections_.back();
  c.self = std::prev(connections_.end());
  c.watch.fd = fd;
  c.watch.conn = &c;
  c.peer = peer;
  c.started_ms = c.active_ms = now_;
  c.session.on_backend_error = [peer](const std::string& message) {
    log_line(LogLevel::warning, peer + ": " + message);
  };
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  c.session.greet(c.out);
  settle(c);
}

void EventLoop::Impl::on_event(Connection& c, std::uint32_t events) {
  if (events & (EPOLLERR | EPOLLHUP)) {
    close_connection(c, (events & EPOLLERR) ? "connection error" : "closed by the client");
    return;
  }
  // A connection already waiting in ready_ takes its turn there, in order.
  if (!c.queued) take_turn(c);
}

bool EventLoop::Impl::wants_input(const Connection& c) const {
  return !c.input_closed && !c.session.finished() && !c.session.answering() && c.pending.empty() &&
         c.unsent() < options.output_limit;
}

// One turn of a connection: sends what it can, then answers at most
// commands_per_turn lines, reading them from the socket when none are held
// (and sending the answers to what it read before it reads again), while
// its unsent output is under its bound (a DEFINE's articles are read only
// as far as that allows), and sends again. What is left waits for the
// connection's next turn, after the other connections' (settle).
void EventLoop::Impl::take_turn(Connection& c) {
  flush(c);
  std::size_t lines = options.commands_per_turn;
  char buffer[kReadChunk];
  int reads = 0;
  if (!c.dead) count_connections();
  while (!c.dead && !c.session.finished() && lines > 0 && c.unsent() < options.output_limit) {
    const std::size_t out_limit = c.sent + options.output_limit;
    if (c.session.answering() || !c.pending.empty()) {
      c.pending.erase(0, c.session.consume(c.pending, c.out, out_limit, &lines));
      if (c.session.answering() || !c.pending.empty()) break;
      continue;
    }
    if (c.input_closed || reads == kReadsPerTurn) break;
    ssize_t n = recv(c.watch.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      ++reads;
      c.bytes_in += static_cast<unsigned long long>(n);
      touch(c);
      std::string_view bytes(buffer, static_cast<std::size_t>(n));
      std::size_t taken = c.session.consume(bytes, c.out, out_limit, &lines);
      if (taken < bytes.size() && !c.session.finished()) c.pending.assign(bytes.substr(taken));
      // The answers go out before the next read: a client that waits for
      // them sends nothing more until they have. One send per read.
      flush(c);
    } else if (n == 0) {
      c.input_closed = true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      return close_connection(c, "read failed: " + errno_text());
    }
  }
  if (!c.dead) settle(c);
}

// Every connection that was left with work gets one turn, in the order
// they were queued; those left with work again wait for the next round.
void EventLoop::Impl::take_round() {
  std::deque<Connection*> round;
  round.swap(ready_);
  for (Connection* c : round) {
    c->queued = false;
    take_turn(*c);
  }
}

void EventLoop::Impl::flush(Connection& c) {
  while (c.unsent() > 0) {
    ssize_t n = send(c.watch.fd, c.out.data() + c.sent, c.unsent(), MSG_NOSIGNAL);
    if (n > 0) {
      c.sent += static_cast<std::size_t>(n);
      c.bytes_out += static_cast<unsigned long long>(n);
      touch(c);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      close_connection(c, "write failed: " + errno_text());
      return;
    }
  }
  if (c.unsent() == 0) {
    c.out.clear();
    c.sent = 0;
    // One long answer does not keep its buffer for the connection's life.
    if (c.out.capacity() > 4 * options.output_limit) std::string().swap(c.out);
  } else if (c.sent >= options.output_limit) {
    c.out.erase(0, c.sent);
    c.sent = 0;
  }
}

// Sends what it can, closes a finished connection, queues one that has work
// it can do now for its next turn, and sets what epoll watches for: input
// only when nothing read is still to be answered, output while some is
// unsent.
void EventLoop::Impl::settle(Connection& c) {
  flush(c);
  if (c.dead) return;
  const bool work = !c.session.finished() && (c.session.answering() || !c.pending.empty());
  if (c.unsent() == 0) {
    if (c.session.finished()) {
      const std::string& why = c.session.broken_off();
      return close_connection(c, why.empty() ? "QUIT" : "answer broken off: " + why);
    }
    if (c.input_closed && !work) return close_connection(c, "closed by the client");
  }
  if (work && c.unsent() < options.output_limit && !c.queued) {
    c.queued = true;
    ready_.push_back(&c);
  }
  std::uint32_t wanted = (wants_input(c) ? EPOLLIN : 0u) | (c.unsent() > 0 ? EPOLLOUT : 0u);
  if (c.registered && wanted == c.events) return;
  epoll_event ev{};
  ev.events = wanted;
  ev.data.ptr = &c.watch;
  if (epoll_ctl(epoll_, c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.watch.fd, &ev) != 0) {
    return close_connection(c, "epoll_ctl: " + errno_text());
  }
  c.registered = true;
  c.events = wanted;
}

void EventLoop::Impl::touch(Connection& c) {
  c.active_ms = now_;
  connections_.splice(connections_.end(), connections_, c.self);
}

void EventLoop::Impl::close_connection(Connection& c, const std::string& reason) {
  if (c.dead) return;
  c.dead = true;
  if (c.queued) {
    ready_.erase(std::find(ready_.begin(), ready_.end(), &c));
    c.queued = false;
  }
  if (c.registered) epoll_ctl(epoll_, EPOLL_CTL_DEL, c.watch.fd, nullptr);
  // Counted out before the client can see the close and connect again.
  --shared.connections_open;
  close(c.watch.fd);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(monotonic_ms() - c.started_ms) / 1000.0);
  std::string line = c.peer + ": " + reason + "; " + std::to_string(c.session.commands()) + " commands, " +
                     std::to_string(c.bytes_in) + " bytes in, " + std::to_string(c.bytes_out) + " out, " + seconds +
                     " s";
  if (!c.session.client_text().empty()) line += ", client \"" + printable(c.session.client_text()) + "\"";
  log_line(LogLevel::info, line);
  graveyard_.splice(graveyard_.end(), connections_, c.self);
}

void EventLoop::Impl::expire_idle() {
  if (options.idle_timeout == 0) return;
  const long long limit_ms = static_cast<long long>(options.idle_timeout) * 1000;
  while (!connections_.empty() && now_ - connections_.front().active_ms >= limit_ms) {
    close_connection(connections_.front(), "idle timeout");
  }
}

int EventLoop::Impl::wait_timeout() const {
  if (options.idle_timeout == 0 || connections_.empty()) return -1;
  long long due = connections_.front().active_ms + static_cast<long long>(options.idle_timeout) * 1000;
  long long wait = due - monotonic_ms();
  return static_cast<int>(std::clamp(wait, 0LL, 60000LL));
}

void EventLoop::Impl::shut_down() {
  // Queued output holds whole answers, so the notice comes after the last
  // of them; one try to send it, then the connection goes. A DEFINE still
  // being sent cannot be finished now, and no notice can follow its text:
  // that connection just closes.
  while (!connections_.empty()) {
    Connection& c = connections_.front();
    if (!c.session.finished() && !c.session.answering()) {
      append_status(c.out, 421, "Server shutting down at operator request");
    }
    flush(c);
    close_connection(c, "server shutting down");
  }
  graveyard_.clear();
}

EventLoop::EventLoop(LoopShared& shared) : impl_(std::make_unique<Impl>(shared)) {}

EventLoop::~EventLoop() = default;

bool EventLoop::start(std::string* error) { return impl_->start(error); }

bool EventLoop::watch(int fd, std::function<void()> on_readable, std::string* error) {
  Watch& w = impl_->other_watches_.emplace_back(Watch{Watch::other, fd, nullptr, std::move(on_readable)});
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = &w;
  if (epoll_ctl(impl_->epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    *error = "epoll_ctl: " + errno_text();
    return false;
  }
  return true;
}

void EventLoop::run() { impl_->run(); }

void EventLoop::wake() {
  std::uint64_t one = 1;
  ssize_t ignored = write(impl_->wake_watch_.fd, &one, sizeof one);
  (void)ignored;  // a full counter is a wake-up already
}

void EventLoop::stop() {
  impl_->stopping_.store(true);
  wake();
}
