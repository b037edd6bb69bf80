// The event loop: listening sockets, connections, signals and the idle
// clock, all on one epoll instance in one thread.
#include "server/run_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "server/privileges.h"
#include "server/protocol_text.h"
#include "server/server_log.h"
#include "server/session.h"

namespace {

constexpr int STATUS_STOPPED = 0;
constexpr int STATUS_CANNOT_START = 2;
constexpr int kListenBacklog = 1024;
constexpr int kAcceptsPerWakeup = 64;
constexpr int kReadsPerTurn = 4;
constexpr std::size_t kReadChunk = 16384;
// Descriptors kept beside the clients': listeners, epoll, the signal pipe,
// the spare, the dictionaries.
constexpr rlim_t kSpareDescriptors = 64;

const char kBusy[] = "420 Server temporarily unavailable\r\n";

// The signal handlers write the signal's number here; the loop reads it.
int g_signal_pipe_write = -1;

void on_signal(int signo) {
  int saved = errno;
  auto byte = static_cast<unsigned char>(signo);
  ssize_t ignored = write(g_signal_pipe_write, &byte, 1);
  (void)ignored;  // a full pipe already holds a wake-up
  errno = saved;
}

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string errno_text() { return std::strerror(errno); }

std::string address_text(const sockaddr_storage& addr) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
  }
  if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a.sin6_port));
  }
  return "unknown";
}

// A host name fit for the banner and the msg-id: letters, digits, '-', '.'.
std::string banner_host() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  std::string host;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.') host += c;
  }
  return host.empty() ? "localhost" : host;
}

// Installs the handlers for SIGTERM, SIGINT and SIGHUP, and puts the old
// ones back when it goes.
class SignalRoute {
 public:
  bool install(std::string* error) {
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
      *error = "pipe: " + errno_text();
      return false;
    }
    g_signal_pipe_write = pipe_[1];
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &old_[i]);
    installed_ = true;
    return true;
  }
  int read_end() const { return pipe_[0]; }
  ~SignalRoute() {
    if (installed_) {
      for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
      g_signal_pipe_write = -1;
    }
    for (int fd : pipe_) {
      if (fd >= 0) close(fd);
    }
  }

 private:
  static constexpr int kCount = 3;
  static constexpr int kSignals[kCount] = {SIGTERM, SIGINT, SIGHUP};
  int pipe_[2] = {-1, -1};
  struct sigaction old_[kCount] {};
  bool installed_ = false;
};

struct Connection;

// What an epoll event points at.
struct Watch {
  enum Kind { listener, signals, connection } kind;
  int fd;
  Connection* conn;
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
  bool queued = false;        // in the server's ready_ list, its next turn due
  std::uint32_t events = 0;
  long long started_ms = 0;
  long long active_ms = 0;
  unsigned long long bytes_in = 0;
  unsigned long long bytes_out = 0;
  std::list<Connection>::iterator self;

  std::size_t unsent() const { return out.size() - sent; }
};

class Server {
 public:
  Server(const ServeOptions& options, Backend& backend) : options_(options), backend_(backend) {}
  ~Server();
  int run(const ServerHooks& hooks);

 private:
  bool listen_all(std::vector<std::string>* bound);
  void raise_descriptor_limit();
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
  void read_signals();
  void reopen();
  void shut_down();

  const ServeOptions& options_;
  Backend& backend_;
  ServerFacts facts_;
  SessionLimits limits_;
  int epoll_ = -1;
  int spare_ = -1;  // given up to accept one more client and refuse it when descriptors run out
  std::list<Watch> listeners_;
  Watch signal_watch_{Watch::signals, -1, nullptr};
  std::list<Connection> connections_;  // least recently active first
  std::list<Connection> graveyard_;    // closed during the current events
  // Connections with work they can do now (commands read, a DEFINE being
  // sent, room for output), in the order they get their next turn.
  std::deque<Connection*> ready_;
  bool stopping_ = false;
  bool reopen_asked_ = false;
  long long now_ = 0;
  long long started_ms_ = 0;
  unsigned long long serial_ = 0;
};

Server::~Server() {
  for (Watch& w : listeners_) close(w.fd);
  if (spare_ >= 0) close(spare_);
  if (epoll_ >= 0) close(epoll_);
}

bool Server::listen_all(std::vector<std::string>* bound) {
  for (const ListenAddress& a : options_.listen) {
    sockaddr_storage addr{};
    socklen_t len;
    if (a.ipv6) {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(addr);
      in6.sin6_family = AF_INET6;
      in6.sin6_port = htons(a.port);
      inet_pton(AF_INET6, a.host.c_str(), &in6.sin6_addr);
      len = sizeof in6;
    } else {
      auto& in4 = reinterpret_cast<sockaddr_in&>(addr);
      in4.sin_family = AF_INET;
      in4.sin_port = htons(a.port);
      inet_pton(AF_INET, a.host.c_str(), &in4.sin_addr);
      len = sizeof in4;
    }
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      log_line(LogLevel::error, "cannot listen on " + format_listen_address(a) + ": socket: " + errno_text());
      return false;
    }
    listeners_.push_back(Watch{Watch::listener, fd, nullptr});
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // [::] means IPv6 only, so that 0.0.0.0 can be bound beside it.
    if (a.ipv6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, kListenBacklog) != 0) {
      log_line(LogLevel::error, "cannot listen on " + format_listen_address(a) + ": " + errno_text());
      return false;
    }
    sockaddr_storage actual{};
    socklen_t actual_len = sizeof actual;
    getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &actual_len);
    bound->push_back(address_text(actual));
  }
  return true;
}

void Server::raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(options_.max_clients) + kSpareDescriptors;
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    log_line(LogLevel::warning, "only " + std::to_string(limit.rlim_cur) + " file descriptors allowed; clients past " +
                                    std::to_string(limit.rlim_cur - kSpareDescriptors) + " may be refused");
  }
}

int Server::run(const ServerHooks& hooks) {
  std::string why;
  if (!may_run_as(options_.user, &why)) {
    log_line(LogLevel::error, why);
    return STATUS_CANNOT_START;
  }
  raise_descriptor_limit();
  std::vector<std::string> bound;
  if (!listen_all(&bound)) return STATUS_CANNOT_START;
  if (!options_.user.empty() && !switch_user(options_.user, &why)) {
    log_line(LogLevel::error, "cannot switch to user '" + options_.user + "': " + why);
    return STATUS_CANNOT_START;
  }
  SignalRoute signals;
  if (!signals.install(&why)) {
    log_line(LogLevel::error, why);
    return STATUS_CANNOT_START;
  }
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) {
    log_line(LogLevel::error, "epoll: " + errno_text());
    return STATUS_CANNOT_START;
  }
  spare_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  signal_watch_.fd = signals.read_end();
  std::vector<Watch*> watches{&signal_watch_};
  for (Watch& w : listeners_) watches.push_back(&w);
  for (Watch* w : watches) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = w;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, w->fd, &ev) != 0) {
      log_line(LogLevel::error, "epoll_ctl: " + errno_text());
      return STATUS_CANNOT_START;
    }
  }

  started_ms_ = now_ms();
  facts_.host = banner_host();
  facts_.software = std::string("lexitab serve ") + LEXITAB_VERSION;
  facts_.uptime = [this] { return (now_ms() - started_ms_) / 1000; };
  limits_.match_limit = options_.match_limit;

  std::string listening;
  for (const std::string& b : bound) listening += (listening.empty() ? "" : ", ") + b;
  std::string names;
  for (const DatabaseInfo& db : backend_.databases()) names += (names.empty() ? "" : ", ") + db.name;
  log_line(LogLevel::info, "listening on " + listening + "; databases: " + names);
  if (hooks.on_listening) hooks.on_listening(bound);

  std::vector<epoll_event> events(256);
  while (!stopping_) {
    const int timeout = ready_.empty() ? wait_timeout() : 0;
    int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
    if (n < 0 && errno != EINTR) {
      log_line(LogLevel::error, "epoll_wait: " + errno_text());
      break;
    }
    now_ = now_ms();
    for (int i = 0; i < n; ++i) {
      auto* w = static_cast<Watch*>(events[i].data.ptr);
      if (w->kind == Watch::listener) {
        accept_from(w->fd);
      } else if (w->kind == Watch::signals) {
        read_signals();
      } else if (!w->conn->dead) {
        on_event(*w->conn, events[i].events);
      }
    }
    take_round();
    graveyard_.clear();
    expire_idle();
    graveyard_.clear();
    if (reopen_asked_) reopen();
  }
  shut_down();
  return STATUS_STOPPED;
}

void Server::accept_from(int listen_fd) {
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
    if (connections_.size() >= options_.max_clients) {
      refuse(fd, peer, "too many clients");
      continue;
    }
    open_connection(fd, peer);
  }
}

void Server::refuse(int fd, const std::string& peer, const char* why) {
  ssize_t ignored = send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;  // the client is turned away either way
  close(fd);
  log_line(LogLevel::warning, peer + ": refused with 420, " + why);
}

void Server::open_connection(int fd, const std::string& peer) {
  std::string msg_id = "<" + std::to_string(getpid()) + "." + std::to_string(++serial_) + "." +
                       std::to_string(time(nullptr)) + "@" + facts_.host + ">";
  connections_.emplace_back(backend_, facts_, std::move(msg_id), limits_);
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
  ++facts_.connections_served;
  facts_.connections_open = connections_.size();
  c.session.greet(c.out);
  settle(c);
}

void Server::on_event(Connection& c, std::uint32_t events) {
  if (events & (EPOLLERR | EPOLLHUP)) {
    close_connection(c, (events & EPOLLERR) ? "connection error" : "closed by the client");
    return;
  }
  // A connection already waiting in ready_ takes its turn there, in order.
  if (!c.queued) take_turn(c);
}

bool Server::wants_input(const Connection& c) const {
  return !c.input_closed && !c.session.finished() && !c.session.answering() && c.pending.empty() &&
         c.unsent() < options_.output_limit;
}

// One turn of a connection: sends what it can, then answers at most
// commands_per_turn lines, reading them from the socket when none are held
// (and sending the answers to what it read before it reads again), while
// its unsent output is under its bound (a DEFINE's articles are read only
// as far as that allows), and sends again. What is left waits for the
// connection's next turn, after the other connections' (settle).
void Server::take_turn(Connection& c) {
  flush(c);
  std::size_t lines = options_.commands_per_turn;
  char buffer[kReadChunk];
  int reads = 0;
  while (!c.dead && !c.session.finished() && lines > 0 && c.unsent() < options_.output_limit) {
    const std::size_t out_limit = c.sent + options_.output_limit;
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
      // them sends nothing more until they have.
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
void Server::take_round() {
  std::deque<Connection*> round;
  round.swap(ready_);
  for (Connection* c : round) {
    c->queued = false;
    take_turn(*c);
  }
}

void Server::flush(Connection& c) {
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
    if (c.out.capacity() > 4 * options_.output_limit) std::string().swap(c.out);
  } else if (c.sent >= options_.output_limit) {
    c.out.erase(0, c.sent);
    c.sent = 0;
  }
}

// Sends what it can, closes a finished connection, queues one that has work
// it can do now for its next turn, and sets what epoll watches for: input
// only when nothing read is still to be answered, output while some is
// unsent.
void Server::settle(Connection& c) {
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
  if (work && c.unsent() < options_.output_limit && !c.queued) {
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

void Server::touch(Connection& c) {
  c.active_ms = now_;
  connections_.splice(connections_.end(), connections_, c.self);
}

void Server::close_connection(Connection& c, const std::string& reason) {
  if (c.dead) return;
  c.dead = true;
  if (c.queued) {
    ready_.erase(std::find(ready_.begin(), ready_.end(), &c));
    c.queued = false;
  }
  if (c.registered) epoll_ctl(epoll_, EPOLL_CTL_DEL, c.watch.fd, nullptr);
  close(c.watch.fd);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(now_ms() - c.started_ms) / 1000.0);
  std::string line = c.peer + ": " + reason + "; " + std::to_string(c.session.commands()) + " commands, " +
                     std::to_string(c.bytes_in) + " bytes in, " + std::to_string(c.bytes_out) + " out, " + seconds +
                     " s";
  if (!c.session.client_text().empty()) line += ", client \"" + printable(c.session.client_text()) + "\"";
  log_line(LogLevel::info, line);
  graveyard_.splice(graveyard_.end(), connections_, c.self);
  facts_.connections_open = connections_.size();
}

void Server::expire_idle() {
  if (options_.idle_timeout == 0) return;
  const long long limit_ms = static_cast<long long>(options_.idle_timeout) * 1000;
  while (!connections_.empty() && now_ - connections_.front().active_ms >= limit_ms) {
    close_connection(connections_.front(), "idle timeout");
  }
}

int Server::wait_timeout() const {
  if (options_.idle_timeout == 0 || connections_.empty()) return -1;
  long long due = connections_.front().active_ms + static_cast<long long>(options_.idle_timeout) * 1000;
  long long wait = due - now_ms();
  return static_cast<int>(std::clamp(wait, 0LL, 60000LL));
}

void Server::read_signals() {
  unsigned char signos[64];
  ssize_t n;
  while ((n = read(signal_watch_.fd, signos, sizeof signos)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (signos[i] == SIGHUP) {
        reopen_asked_ = true;
      } else {
        log_line(LogLevel::info, std::string("stopping on ") + (signos[i] == SIGINT ? "SIGINT" : "SIGTERM"));
        stopping_ = true;
      }
    }
  }
}

void Server::reopen() {
  reopen_asked_ = false;
  std::vector<ReopenOutcome> outcomes = backend_.reopen();
  std::size_t reopened = 0;
  for (const ReopenOutcome& o : outcomes) {
    if (o.reopened) ++reopened;
    log_line(o.reopened ? LogLevel::info : LogLevel::warning,
             "reopen " + o.database + ": " + (o.message.empty() ? (o.reopened ? "reopened" : "failed") : o.message));
  }
  log_line(reopened == outcomes.size() ? LogLevel::info : LogLevel::warning,
           "SIGHUP: reopened " + std::to_string(reopened) + " of " + std::to_string(outcomes.size()) + " files");
}

void Server::shut_down() {
  for (Watch& w : listeners_) close(w.fd);
  listeners_.clear();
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

}  // namespace

int run_server(const ServeOptions& options, Backend& backend, const ServerHooks& hooks) {
  Server server(options, backend);
  return server.run(hooks);
}
