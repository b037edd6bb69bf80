// The server on a loopback port, in this process, over the test backend:
// many clients at once, a client that never reads, limits on clients and
// idle time, hostile input, and the signals.
#include "server/run_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "fake_backend.h"
#include "run_program.h"

namespace {

using Clock = std::chrono::steady_clock;

// A blocking client with timeouts, so that a server that does not answer
// fails the test instead of hanging it.
class Client {
 public:
  explicit Client(int port, const char* host = "127.0.0.1") {
    sockaddr_storage addr{};
    socklen_t len;
    if (std::string(host).find(':') != std::string::npos) {
      auto& a = reinterpret_cast<sockaddr_in6&>(addr);
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(static_cast<std::uint16_t>(port));
      inet_pton(AF_INET6, host, &a.sin6_addr);
      len = sizeof a;
    } else {
      auto& a = reinterpret_cast<sockaddr_in&>(addr);
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      inet_pton(AF_INET, host, &a.sin_addr);
      len = sizeof a;
    }
    fd_ = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  }
  ~Client() { close_now(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  void close_now() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        ADD_FAILURE() << "send failed: " << std::strerror(errno);
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads until `end` has arrived; gives everything up to and including it.
  std::string read_until(std::string_view end) {
    while (buffer_.find(end) == std::string::npos) {
      if (!receive()) {
        ADD_FAILURE() << "no '" << end << "' before " << (eof_ ? "end of stream" : "timeout") << "; got: " << buffer_;
        return std::exchange(buffer_, "");
      }
    }
    std::size_t stop = buffer_.find(end) + end.size();
    std::string got = buffer_.substr(0, stop);
    buffer_.erase(0, stop);
    return got;
  }
  std::string read_line() { return read_until("\r\n"); }

  // Reads until the server closes; false on a timeout.
  bool read_to_eof(std::string* got) {
    while (receive()) {
    }
    *got = std::exchange(buffer_, "");
    return eof_;
  }

 private:
  bool receive() {
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    eof_ = n == 0 || errno == ECONNRESET;
    return false;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::string buffer_;
};

// run_server on its own thread; SIGTERM ends it.
class RunningServer {
 public:
  RunningServer(ServeOptions options, Backend& backend) : options_(std::move(options)) {
    if (geteuid() == 0 && options_.user.empty()) options_.user = "root";
    std::promise<std::vector<std::string>> bound;
    auto ready = bound.get_future();
    thread_ = std::thread([this, &backend, &bound] {
      bool told = false;
      ServerHooks hooks;
      hooks.on_listening = [&](const std::vector<std::string>& addresses) {
        told = true;
        bound.set_value(addresses);
      };
      status_ = run_server(options_, backend, hooks);
      if (!told) bound.set_value({});
    });
    addresses_ = ready.get();
    if (addresses_.empty()) {
      thread_.join();
      return;
    }
    const std::string& first = addresses_[0];
    port_ = std::stoi(first.substr(first.rfind(':') + 1));
  }
  ~RunningServer() { stop(); }

  int port() const { return port_; }
  const std::vector<std::string>& addresses() const { return addresses_; }

  // Sends SIGTERM and gives run_server's status.
  int stop() {
    if (thread_.joinable()) {
      kill(getpid(), SIGTERM);
      thread_.join();
    }
    return status_;
  }

 private:
  ServeOptions options_;
  std::thread thread_;
  std::vector<std::string> addresses_;
  int port_ = -1;
  int status_ = -1;
};

ServeOptions loopback_options() {
  ServeOptions o;
  o.listen = {ListenAddress{"127.0.0.1", 0, false}};
  o.files = {"unused"};
  o.idle_timeout = 30;
  return o;
}

FakeBackend small_backend() {
  std::string big;
  while (big.size() < 10000) big += "A long article line about words and their meanings.\n";
  return FakeBackend({FakeDatabase{{"words", "Test words", "Test words\n"},
                                   {{"apple", "A round fruit."}, {"big", big}, {"Cherry", "A small fruit."}}}});
}

const char kAppleAnswer[] =
    "150 1 definitions retrieved - definitions follow\r\n151 \"apple\" words \"Test words\"\r\n"
    "A round fruit.\r\n.\r\n250 ok\r\n";

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

TEST(RunServer, AnswersAClientAndClosesOnQuit) {
  FakeBackend backend = small_backend();
  RunningServer server(loopback_options(), backend);
  ASSERT_GT(server.port(), 0);
  Client c(server.port());
  ASSERT_TRUE(c.connected());
  std::string banner = c.read_line();
  EXPECT_EQ(banner.rfind("220 ", 0), 0u) << banner;
  EXPECT_NE(banner.find(" <mime> <"), std::string::npos) << banner;
  c.send_all("DEFINE words APPLE\r\n");
  EXPECT_EQ(c.read_until("250 ok\r\n"), kAppleAnswer);
  c.send_all("QUIT\r\n");
  std::string rest;
  EXPECT_TRUE(c.read_to_eof(&rest));
  EXPECT_EQ(rest, "221 Closing connection\r\n");
  EXPECT_EQ(server.stop(), 0);
}

TEST(RunServer, PipelinedCommandsAreAnsweredInOrder) {
  FakeBackend backend = small_backend();
  RunningServer server(loopback_options(), backend);
  Client c(server.port());
  c.read_line();
  std::string commands, expected;
  for (int i = 0; i < 500; ++i) {
    commands += i % 2 ? "DEFINE words apple\r\n" : "DEFINE words nothing" + std::to_string(i) + "\r\n";
    expected += i % 2 ? kAppleAnswer : "552 No match\r\n";
  }
  c.send_all(commands + "QUIT\r\n");
  std::string got;
  EXPECT_TRUE(c.read_to_eof(&got));
  EXPECT_EQ(got, expected + "221 Closing connection\r\n");
}

TEST(RunServer, ClientThatHalfClosesStillGetsItsAnswers) {
  FakeBackend backend = small_backend();
  RunningServer server(loopback_options(), backend);
  Client c(server.port());
  c.read_line();
  c.send_all("DEFINE words apple\r\nDEFINE words cherry");  // the last line never ends
  shutdown(c.fd(), SHUT_WR);
  std::string got;
  EXPECT_TRUE(c.read_to_eof(&got));
  EXPECT_EQ(got, kAppleAnswer);
}

// A client that sends commands and never reads gets its output held to a
// bound: the server stops reading its commands, so the client's sends
// block, and the server's memory does not grow with what it was sent.
// Meanwhile another client is answered at once.
TEST(RunServer, ClientThatNeverReadsHoldsUpNobody) {
  FakeBackend backend = small_backend();
  RunningServer server(loopback_options(), backend);
  Client hog(server.port());
  ASSERT_TRUE(hog.connected());
  const long rss_before = resident_kib();
  fcntl(hog.fd(), F_SETFL, fcntl(hog.fd(), F_GETFL) | O_NONBLOCK);
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += "DEFINE words big\r\n";  // 18 bytes in, 10 KB out each
  std::size_t sent = 0;
  const std::size_t ceiling = 256u << 20;
  bool blocked = false;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (sent < ceiling && Clock::now() < deadline) {
    ssize_t n = send(hog.fd(), burst.data(), burst.size(), MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    // Give the server a moment to take more, then check it still does not.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    n = send(hog.fd(), burst.data(), burst.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      blocked = true;
      break;
    }
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  EXPECT_TRUE(blocked) << "the server kept reading: " << sent << " bytes of commands taken";
  EXPECT_LT(sent, 64u << 20) << "commands for " << sent / 18 * 10 << " bytes of answers were read";
  EXPECT_LT(resident_kib() - rss_before, 64 * 1024) << "KiB grown while the hog's answers went unread";

  auto start = Clock::now();
  Client other(server.port());
  EXPECT_EQ(other.read_line().rfind("220 ", 0), 0u);
  other.send_all("DEFINE words apple\r\n");
  EXPECT_EQ(other.read_until("250 ok\r\n"), kAppleAnswer);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(RunServer, ClientsPastTheLimitGet420AndAreClosed) {
  FakeBackend backend = small_backend();
  ServeOptions options = loopback_options();
  options.max_clients = 3;
  RunningServer server(options, backend);
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<Client>(server.port()));
    EXPECT_EQ(clients.back()->read_line().rfind("220 ", 0), 0u);
  }
  Client turned_away(server.port());
  std::string got;
  EXPECT_TRUE(turned_away.read_to_eof(&got));
  EXPECT_EQ(got, "420 Server temporarily unavailable\r\n");

  clients[0]->send_all("QUIT\r\n");
  clients[0]->read_to_eof(&got);
  // The server has let the first client go once a new one is welcome; the
  // close is seen by the server before or soon after the client sees EOF.
  bool welcomed = false;
  for (int attempt = 0; attempt < 50 && !welcomed; ++attempt) {
    Client next(server.port());
    std::string banner = next.read_line();
    welcomed = banner.rfind("220 ", 0) == 0;
    if (!welcomed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(welcomed);
}

TEST(RunServer, IdleClientIsClosedAndABusyOneIsNot) {
  FakeBackend backend = small_backend();
  ServeOptions options = loopback_options();
  options.idle_timeout = 1;
  RunningServer server(options, backend);
  Client idle(server.port());
  Client busy(server.port());
  idle.read_line();
  busy.read_line();
  auto start = Clock::now();
  std::thread pinger([&busy] {
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      busy.send_all("STATUS\r\n");
      EXPECT_EQ(busy.read_line().rfind("210 ", 0), 0u);
    }
  });
  std::string got;
  bool closed = idle.read_to_eof(&got);
  auto idle_for = Clock::now() - start;
  pinger.join();
  EXPECT_TRUE(closed) << "the idle client is still open";
  EXPECT_EQ(got, "");
  EXPECT_GE(idle_for, std::chrono::milliseconds(900));
  EXPECT_LT(idle_for, std::chrono::seconds(3));
  busy.send_all("DEFINE words apple\r\n");
  EXPECT_EQ(busy.read_until("250 ok\r\n"), kAppleAnswer) << "the busy client outlived the timeout";
}

TEST(RunServer, MegabyteLineAndRandomBytesThenANewClientIsAnswered) {
  FakeBackend backend = small_backend();
  RunningServer server(loopback_options(), backend);
  {
    Client flood(server.port());
    flood.read_line();
    flood.send_all(std::string(1 << 20, 'x'));
    EXPECT_EQ(flood.read_line(), "500 Syntax error, line too long\r\n");
    flood.send_all("\r\nDEFINE words apple\r\n");
    EXPECT_EQ(flood.read_until("250 ok\r\n"), kAppleAnswer) << "the connection takes up again after the line";
  }
  {
    Client noise(server.port());
    noise.read_line();
    std::mt19937 random(13);
    std::string bytes(1 << 18, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    noise.send_all(bytes);
    noise.send_all("\r\nQUIT\r\n");
    std::string got;
    EXPECT_TRUE(noise.read_to_eof(&got));
    EXPECT_NE(got.find("\r\n221 Closing connection\r\n"), std::string::npos);
  }
  Client next(server.port());
  EXPECT_EQ(next.read_line().rfind("220 ", 0), 0u);
  next.send_all("DEFINE words apple\r\n");
  EXPECT_EQ(next.read_until("250 ok\r\n"), kAppleAnswer);
}

// SIGHUP reads the files again while clients stay connected: a rebuilt
// dictionary is picked up; a file gone keeps the old one in service.
TEST(RunServer, SighupReopensWithoutDroppingClients) {
  std::string dir = make_scratch_dir();
  std::string tsv = dir + "/words.tsv";
  write_file(tsv, "apple\tThe first edition.\n");
  FakeDatabase db;
  std::string error;
  ASSERT_TRUE(FakeBackend::read_tsv(tsv, &db, &error)) << error;
  FakeBackend backend({db});
  RunningServer server(loopback_options(), backend);
  Client c(server.port());
  c.read_line();
  c.send_all("DEFINE words apple\r\n");
  EXPECT_NE(c.read_until("250 ok\r\n").find("The first edition."), std::string::npos);

  write_file(tsv, "apple\tThe second edition.\n");
  kill(getpid(), SIGHUP);
  for (int i = 0; i < 200 && backend.reopen_calls < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(backend.reopen_calls, 1);
  c.send_all("DEFINE words apple\r\n");
  EXPECT_NE(c.read_until("250 ok\r\n").find("The second edition."), std::string::npos);

  std::remove(tsv.c_str());
  kill(getpid(), SIGHUP);
  for (int i = 0; i < 200 && backend.reopen_calls < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(backend.reopen_calls, 2);
  c.send_all("DEFINE words apple\r\n");
  EXPECT_NE(c.read_until("250 ok\r\n").find("The second edition."), std::string::npos);
  remove_tree(dir);
}

TEST(RunServer, SigtermSays421ToClientsAndEndsWithStatusZero) {
  FakeBackend backend = small_backend();
  RunningServer server(loopback_options(), backend);
  Client c(server.port());
  c.read_line();
  c.send_all("STATUS\r\n");
  c.read_line();
  EXPECT_EQ(server.stop(), 0);
  std::string got;
  EXPECT_TRUE(c.read_to_eof(&got));
  EXPECT_EQ(got, "421 Server shutting down at operator request\r\n");
  Client late(server.port());
  EXPECT_FALSE(late.connected()) << "nothing listens any more";
}

TEST(RunServer, ListensOnEveryAddressGivenIpv6Included) {
  FakeBackend backend = small_backend();
  int probe = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 any6{};
  any6.sin6_family = AF_INET6;
  any6.sin6_addr = in6addr_loopback;
  bool has_ipv6 = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&any6), sizeof any6) == 0;
  if (probe >= 0) close(probe);
  if (!has_ipv6) GTEST_SKIP() << "no IPv6 loopback here";
  ServeOptions options = loopback_options();
  options.listen.push_back(ListenAddress{"::1", 0, true});
  RunningServer server(options, backend);
  ASSERT_EQ(server.addresses().size(), 2u);
  const std::string& v6 = server.addresses()[1];
  EXPECT_EQ(v6.rfind("[::1]:", 0), 0u) << v6;
  Client c(std::stoi(v6.substr(v6.rfind(':') + 1)), "::1");
  ASSERT_TRUE(c.connected());
  c.read_line();
  c.send_all("DEFINE words apple\r\n");
  EXPECT_EQ(c.read_until("250 ok\r\n"), kAppleAnswer);
}

TEST(RunServer, AnAddressInUseStopsTheStartWithStatusTwo) {
  FakeBackend backend = small_backend();
  RunningServer first(loopback_options(), backend);
  ServeOptions options = loopback_options();
  options.listen[0].port = static_cast<std::uint16_t>(first.port());
  RunningServer second(options, backend);
  EXPECT_TRUE(second.addresses().empty());
  EXPECT_EQ(second.stop(), 2);
}

TEST(RunServer, RootWithoutAUserToSwitchToIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  FakeBackend backend = small_backend();
  ServeOptions options = loopback_options();
  // RunningServer names root itself when none is given; run directly.
  EXPECT_EQ(run_server(options, backend), 2);
}

// Every connection, the refused one too, leaves one line in the log.
TEST(RunServer, LogsOneLinePerConnection) {
  std::string dir = make_scratch_dir();
  std::string log_path = dir + "/log";
  int saved = dup(STDERR_FILENO);
  int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(log, STDERR_FILENO);
  close(log);
  {
    FakeBackend backend = small_backend();
    ServeOptions options = loopback_options();
    options.max_clients = 2;
    RunningServer server(options, backend);
    Client quits(server.port());
    quits.read_line();
    quits.send_all("CLIENT \"test\\\x1b[31mclient\"\r\nQUIT\r\n");
    std::string got;
    quits.read_to_eof(&got);
    Client stays(server.port());
    stays.read_line();
    Client also(server.port());
    also.read_line();
    Client refused(server.port());
    refused.read_to_eof(&got);
    server.stop();
  }
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string log_text = read_file(log_path);
  remove_tree(dir);
  int connection_lines = 0, refused_lines = 0;
  std::size_t at = 0;
  while (at < log_text.size()) {
    std::size_t end = log_text.find('\n', at);
    std::string line = log_text.substr(at, end - at);
    at = end + 1;
    if (line.find(": refused with 420") != std::string::npos) ++refused_lines;
    if (line.find(" commands, ") != std::string::npos) ++connection_lines;
    if (line.find("QUIT;") != std::string::npos) {
      EXPECT_NE(line.find("client \"test\\x1b[31mclient\""), std::string::npos) << line;
    }
  }
  EXPECT_EQ(connection_lines, 3) << log_text;
  EXPECT_EQ(refused_lines, 1) << log_text;
}

}  // namespace
