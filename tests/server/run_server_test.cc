// The server as a process on a loopback port: the test server
// (fake_dict_server, run_server over TSV files) is started as a program,
// under the emulator on a cross build, and driven by clients: many at
// once, one that never reads, limits on clients and idle time, hostile
// input, the signals and the log.
#include "server/run_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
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
    // Only the bytes just come in, and those before them that could begin
    // `end`, are searched again: an answer may be megabytes long.
    for (std::size_t from = 0; buffer_.find(end, from) == std::string::npos;) {
      from = buffer_.size() < end.size() ? 0 : buffer_.size() - end.size() + 1;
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

// Waits up to ten seconds for `text` to appear in the file at `path`.
bool wait_for_text(const std::string& path, const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The test server started with `args` after "--listen 127.0.0.1:0" (and,
// as root, "--user root"); SIGTERM ends it. Its log goes to `log_path`.
// With `serve`, the real server instead (lexitab-serve, the program lexitab
// serve starts; run directly, as an emulator can run it but not a program
// it emulates starting it), over the dictionaries in `args`;
// it says where it listens in its log, which `log_path` must name.
class RunningServer {
 public:
  explicit RunningServer(std::vector<std::string> args, const std::string& log_path = "", bool serve = false) {
    std::vector<std::string> argv{FAKE_DICT_SERVER};
    if (serve) argv = {LEXITAB_SERVE_BINARY};
    argv.insert(argv.end(), {"--listen", "127.0.0.1:0"});
    if (geteuid() == 0) argv.insert(argv.end(), {"--user", "root"});
    argv.insert(argv.end(), args.begin(), args.end());
    const auto listens = std::count(argv.begin(), argv.end(), std::string("--listen"));
    int out = -1;
    pid_ = start_background_program(argv, &out, log_path);
    if (pid_ < 0) return;
    if (serve) {
      close(out);
      const std::string said = "listening on 127.0.0.1:";
      if (!wait_for_text(log_path, said)) return;
      std::string log = read_file(log_path);
      port_ = std::stoi(log.substr(log.find(said) + said.size()));
      return;
    }
    // "listening ADDR:PORT", a line per address, once all are bound.
    std::string text;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (std::count(text.begin(), text.end(), '\n') < listens && Clock::now() < deadline) {
      pollfd ready{out, POLLIN, 0};
      if (poll(&ready, 1, 100) != 1) continue;
      char chunk[256];
      ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) break;  // it ended without listening
      text.append(chunk, static_cast<std::size_t>(n));
    }
    close(out);
    for (std::size_t at = 0; text.compare(at, 10, "listening ") == 0;) {
      std::size_t end = text.find('\n', at);
      addresses_.push_back(text.substr(at + 10, end - at - 10));
      at = end + 1;
    }
    if (!addresses_.empty()) port_ = std::stoi(addresses_[0].substr(addresses_[0].rfind(':') + 1));
  }
  ~RunningServer() { stop(); }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::vector<std::string>& addresses() const { return addresses_; }
  void signal(int signo) const { kill(pid_, signo); }

  // Sends SIGTERM and gives the exit status (-1: it did not exit normally).
  int stop() {
    if (pid_ > 0 && status_ == -2) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::vector<std::string> addresses_;
  int port_ = -1;
  int status_ = -2;
};

// A scratch directory with the test database, words.tsv: three entries,
// one of them a 10 KB article.
class ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_scratch_dir();
    words_ = dir_ + "/words.tsv";
    std::string big;
    while (big.size() < 10000) big += "A long article line about words and their meanings.\\n";
    write_file(words_, "apple\tA round fruit.\nbig\t" + big + "\nCherry\tA small fruit.\n");
  }
  void TearDown() override { remove_tree(dir_); }

  std::string dir_;
  std::string words_;
};

const char kAppleAnswer[] =
    "150 1 definitions retrieved - definitions follow\r\n151 \"apple\" words \"Test words from words (3)\"\r\n"
    "A round fruit.\r\n.\r\n250 ok\r\n";

// A figure of the process's memory from /proc/PID/status, in KiB: VmRSS
// what it holds now, VmHWM the most it has held.
long status_kib(pid_t pid, const std::string& field = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == field) {
      status >> value;
      return value;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

TEST_F(ServerTest, AnswersAClientAndClosesOnQuit) {
  RunningServer server({words_});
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

TEST_F(ServerTest, PipelinedCommandsAreAnsweredInOrder) {
  RunningServer server({words_});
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

TEST_F(ServerTest, ClientThatHalfClosesStillGetsItsAnswers) {
  RunningServer server({words_});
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
TEST_F(ServerTest, ClientThatNeverReadsHoldsUpNobody) {
  RunningServer server({words_});
  Client hog(server.port());
  ASSERT_TRUE(hog.connected());
  const long rss_before = status_kib(server.pid());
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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    n = send(hog.fd(), burst.data(), burst.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      blocked = true;
      break;
    }
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  EXPECT_TRUE(blocked) << "the server kept reading: " << sent << " bytes of commands taken";
  EXPECT_LT(sent, 64u << 20) << "commands for " << sent / 18 * 10 << " bytes of answers were read";
  EXPECT_LT(status_kib(server.pid()) - rss_before, 16 * 1024) << "KiB grown while the hog's answers went unread";

  auto start = Clock::now();
  Client other(server.port());
  EXPECT_EQ(other.read_line().rfind("220 ", 0), 0u);
  other.send_all("DEFINE words apple\r\n");
  EXPECT_EQ(other.read_until("250 ok\r\n"), kAppleAnswer);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

// A client that sends thousands of commands in one write, and reads its
// answers as fast as they come, gets turns like any other client: a
// command another client sends meanwhile is answered while the busy
// client's answers still flow, not after the last of them.
TEST_F(ServerTest, ABusyClientTakesTurnsWithTheOthers) {
  if (!programs_can_fork_and_thread()) GTEST_SKIP() << "the busy client's reader is a thread, which this emulator cannot run";
  RunningServer server({words_});
  Client busy(server.port());
  Client other(server.port());
  busy.read_line();
  other.read_line();
  std::atomic<std::size_t> received{0};
  std::thread reader([&busy, &received] {
    char chunk[1 << 16];
    ssize_t n;
    while ((n = recv(busy.fd(), chunk, sizeof chunk, 0)) > 0) received += static_cast<std::size_t>(n);
  });
  std::string burst;
  for (int i = 0; i < 2000; ++i) burst += "DEFINE words big\r\n";  // 10 KB answers, 20 MB in all
  busy.send_all(burst + "QUIT\r\n");
  while (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  other.send_all("SHOW DB\r\n");
  EXPECT_EQ(other.read_until("250 ok\r\n").rfind("110 1 databases present", 0), 0u);
  const std::size_t when_answered = received;
  reader.join();
  EXPECT_GT(received, 20'000'000u) << "the busy client got all its answers";
  EXPECT_LT(when_answered, received / 2) << "the other client waited for most of the busy client's answers";
}

TEST_F(ServerTest, ClientsPastTheLimitGet420AndAreClosed) {
  RunningServer server({"--max-clients", "3", words_});
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<Client>(server.port()));
    EXPECT_EQ(clients.back()->read_line().rfind("220 ", 0), 0u);
  }
  Client turned_away(server.port());
  std::string got;
  EXPECT_TRUE(turned_away.read_to_eof(&got));
  EXPECT_EQ(got, "420 Server temporarily unavailable\r\n");

  // Once a client has gone, a new one is welcome.
  clients[0]->send_all("QUIT\r\n");
  clients[0]->read_to_eof(&got);
  Client next(server.port());
  EXPECT_EQ(next.read_line().rfind("220 ", 0), 0u);
}

TEST_F(ServerTest, IdleClientIsClosedAndABusyOneIsNot) {
  RunningServer server({"--idle-timeout", "1", words_});
  Client idle(server.port());
  Client busy(server.port());
  idle.read_line();
  busy.read_line();
  auto start = Clock::now();
  Clock::duration idle_for{};
  // The busy client asks something every quarter second; the idle one is
  // watched for its end meanwhile.
  for (int i = 0; i < 8; ++i) {
    pollfd watch{idle.fd(), POLLIN, 0};
    if (idle_for == Clock::duration{} && poll(&watch, 1, 250) == 1) {
      idle_for = Clock::now() - start;
      std::string got;
      EXPECT_TRUE(idle.read_to_eof(&got)) << "the idle client got bytes, not its end";
      EXPECT_EQ(got, "");
    } else if (idle_for != Clock::duration{}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    busy.send_all("STATUS\r\n");
    EXPECT_EQ(busy.read_line().rfind("210 ", 0), 0u);
  }
  EXPECT_GE(idle_for, std::chrono::milliseconds(900)) << "closed too soon";
  EXPECT_LT(idle_for, std::chrono::seconds(3)) << "not closed in time";
  busy.send_all("DEFINE words apple\r\n");
  EXPECT_EQ(busy.read_until("250 ok\r\n"), kAppleAnswer) << "the busy client outlived the timeout";
}

TEST_F(ServerTest, MegabyteLineAndRandomBytesThenANewClientIsAnswered) {
  RunningServer server({words_});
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
// One worker runs on the server's own thread, which then reads the
// signals from its loop; more run on threads of their own, and the
// server's thread waits for the signals.
std::vector<std::string> worker_counts() {
  if (!programs_can_fork_and_thread()) return {"1"};
  return {"1", "2"};
}

TEST_F(ServerTest, SighupReopensWithoutDroppingClients) {
  for (const std::string& workers : worker_counts()) {
    SCOPED_TRACE("--workers " + workers);
    std::string log = dir_ + "/log" + workers;
    write_file(words_, "apple\tThe first edition.\n");
    RunningServer server({"--workers", workers, words_}, log);
    Client c(server.port());
    c.read_line();
    c.send_all("DEFINE words apple\r\n");
    EXPECT_NE(c.read_until("250 ok\r\n").find("The first edition."), std::string::npos);

    write_file(words_, "apple\tThe second edition.\n");
    server.signal(SIGHUP);
    EXPECT_TRUE(wait_for_text(log, "SIGHUP: reopened 1 of 1 files")) << read_file(log);
    c.send_all("DEFINE words apple\r\n");
    EXPECT_NE(c.read_until("250 ok\r\n").find("The second edition."), std::string::npos);

    std::remove(words_.c_str());
    server.signal(SIGHUP);
    EXPECT_TRUE(wait_for_text(log, "SIGHUP: reopened 0 of 1 files")) << read_file(log);
    EXPECT_NE(read_file(log).find("reopen words: " + words_ + ": cannot open"), std::string::npos) << read_file(log);
    c.send_all("DEFINE words apple\r\n");
    EXPECT_NE(c.read_until("250 ok\r\n").find("The second edition."), std::string::npos);
    EXPECT_EQ(server.stop(), 0);
  }
}

TEST_F(ServerTest, SigtermSays421ToClientsAndEndsWithStatusZero) {
  for (const std::string& workers : worker_counts()) {
    SCOPED_TRACE("--workers " + workers);
    RunningServer server({"--workers", workers, words_});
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
}

TEST_F(ServerTest, ListensOnEveryAddressGivenIpv6Included) {
  int probe = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 loopback6{};
  loopback6.sin6_family = AF_INET6;
  loopback6.sin6_addr = in6addr_loopback;
  bool has_ipv6 = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&loopback6), sizeof loopback6) == 0;
  if (probe >= 0) close(probe);
  if (!has_ipv6) GTEST_SKIP() << "no IPv6 loopback here";
  RunningServer server({"--listen", "[::1]:0", words_});
  ASSERT_EQ(server.addresses().size(), 2u);
  const std::string& v6 = server.addresses()[1];
  EXPECT_EQ(v6.rfind("[::1]:", 0), 0u) << v6;
  Client c(std::stoi(v6.substr(v6.rfind(':') + 1)), "::1");
  ASSERT_TRUE(c.connected());
  c.read_line();
  c.send_all("DEFINE words apple\r\n");
  EXPECT_EQ(c.read_until("250 ok\r\n"), kAppleAnswer);
}

TEST_F(ServerTest, AnAddressInUseStopsTheStartWithStatusTwo) {
  RunningServer first({words_});
  ASSERT_GT(first.port(), 0);
  RunningServer second({"--listen", "127.0.0.1:" + std::to_string(first.port()), words_});
  EXPECT_TRUE(second.addresses().empty());
  EXPECT_EQ(second.stop(), 2);
}

TEST(RunServerStart, RootWithoutAUserToSwitchToIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  FakeBackend backend({});
  ServeOptions options;
  options.listen = {ListenAddress{"127.0.0.1", 0, false}};
  options.files = {"unused"};
  EXPECT_EQ(run_server(options, backend), 2);
}

// Every connection, the refused one too, leaves one line in the log, with
// what the client sent escaped.
TEST_F(ServerTest, LogsOneLinePerConnection) {
  std::string log_path = dir_ + "/log";
  {
    RunningServer server({"--max-clients", "2", words_}, log_path);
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
    EXPECT_EQ(server.stop(), 0);
  }
  std::string log_text = read_file(log_path);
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

// lexitab serve over a dictionary built here: a 24 MB article, and an
// entry whose headword and article hold terminal escapes.
class ServeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(make_scratch_dir());
    std::string tsv = "big\t";
    const std::string line = "A line of the big article, long enough to make it large and plain.\\n";
    for (big_lines_ = 0; tsv.size() < (24u << 20); ++big_lines_) tsv += line;
    tsv += "\nzap\x1b]0;title\x07\tTitle \x1b]0;pwned\x07 set.\\r\\nA lone CR\\rhere\n"
           "zap\t\\=zap\x1b]0;title\x07\n";
    write_file(*dir_ + "/served.tsv", tsv);
    ProgramResult r =
        run_program({LEXITAB_BINARY, "build", "-q", "-o", *dir_ + "/served.lexitab", *dir_ + "/served.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::remove((*dir_ + "/served.tsv").c_str());
  }
  static void TearDownTestSuite() {
    remove_tree(*dir_);
    delete dir_;
  }

  static std::string* dir_;
  static std::size_t big_lines_;
};
std::string* ServeTest::dir_ = nullptr;
std::size_t ServeTest::big_lines_ = 0;

// A DEFINE's articles are read from the file as the client takes them:
// clients that ask for a 24 MB article and never read cost the server a
// bounded buffer each, not the article; a client that reads gets all of it.
TEST_F(ServeTest, AnArticleIsReadAsTheClientTakesIt) {
  const std::string log = *dir_ + "/log";
  RunningServer server({*dir_ + "/served.lexitab"}, log, true);
  ASSERT_GT(server.port(), 0) << read_file(log);
  const long peak_before = status_kib(server.pid(), "VmHWM:");
  std::vector<std::unique_ptr<Client>> hogs;
  for (int i = 0; i < 8; ++i) {
    hogs.push_back(std::make_unique<Client>(server.port()));
    hogs.back()->read_line();
    hogs.back()->send_all("DEFINE * big\r\n");
    // Its answer has begun: the server has found the article.
    EXPECT_EQ(hogs.back()->read_line(), "150 1 definitions retrieved - definitions follow\r\n");
  }
  Client reader(server.port());
  reader.read_line();
  reader.send_all("DEFINE * big\r\n");
  std::string answer = reader.read_until("\r\n.\r\n250 ok\r\n");
  const long grown = status_kib(server.pid(), "VmHWM:") - peak_before;
  EXPECT_LT(grown, 8 * 1024) << "KiB the server's peak grew by, for 9 answers of " << big_lines_ * 68 / 1024 << " KiB";
  const std::string head = "150 1 definitions retrieved - definitions follow\r\n151 \"big\" served \"served\"\r\n";
  EXPECT_EQ(answer.rfind(head, 0), 0u) << answer.substr(0, 200);
  std::size_t lines = 0;
  for (std::size_t at = answer.find("A line of"); at != std::string::npos; at = answer.find("\r\nA line of", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, big_lines_) << "every line of the article";
}

// A terminal escape in a dictionary reaches no client as it stands:
// control characters in the headword and the article come as U+FFFD, a CR
// before LF stays a line end.
TEST_F(ServeTest, ControlCharactersComeAsReplacementCharacters) {
  const std::string log = *dir_ + "/log";
  RunningServer server({*dir_ + "/served.lexitab"}, log, true);
  Client c(server.port());
  c.read_line();
  c.send_all("DEFINE * zap\r\nMATCH * prefix z\r\n");
  EXPECT_EQ(c.read_until("250 ok\r\n"),
            "150 1 definitions retrieved - definitions follow\r\n"
            "151 \"zap\xEF\xBF\xBD]0;title\xEF\xBF\xBD\" served \"served\"\r\n"
            "Title \xEF\xBF\xBD]0;pwned\xEF\xBF\xBD set.\r\nA lone CR\xEF\xBF\xBDhere\r\n.\r\n250 ok\r\n");
  EXPECT_EQ(c.read_until("250 ok\r\n"),
            "152 2 matches found - text follows\r\nserved \"zap\"\r\n"
            "served \"zap\xEF\xBF\xBD]0;title\xEF\xBF\xBD\"\r\n.\r\n250 ok\r\n");
}

}  // namespace
