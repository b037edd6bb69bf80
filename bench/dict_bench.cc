// Throughput and latency of any DICT server on a port: CLIENTS threads,
// each with one connection, send queries one after another for SECONDS
// and time each from the first byte sent to the last byte of its answer.
//
//   dict_bench --port 2628 [--host 127.0.0.1] [--clients 64] [--seconds 10]
//              [--words FILE] [--query define|match|mixed] [--database '*']
//              [--pid PID] [--seed N] [--quickack]
//
// Words come from FILE (one a line) or from the server's own MATCH prefix
// answers. With --pid, the server's memory is read halfway through the run,
// while every client is connected: its own VmRSS and VmHWM, and the PSS of
// it and all its descendants (a server that forks per client counts its
// children). Prints one line of key=value pairs; exits 1 when any answer
// was not a well-formed DICT response of the expected kind.
//
// With --quickack the clients acknowledge what they receive at once
// (TCP_QUICKACK, set again after every read) instead of delaying the
// acknowledgement: a server that writes an answer in several small writes
// without TCP_NODELAY otherwise waits for the delayed acknowledgement
// (about 40 ms on Linux) before each write after the first.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  std::string host = "127.0.0.1";
  int port = 2628;
  int clients = 64;
  double seconds = 10;
  std::string words_file;
  std::string query = "define";
  std::string database = "*";
  long pid = 0;
  unsigned seed = 2628;
  bool quickack = false;
};

// One connection with a read buffer; every call fails (false) on a closed
// or broken connection.
class Connection {
 public:
  bool open(const Settings& s) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(s.port));
    if (inet_pton(AF_INET, s.host.c_str(), &addr.sin_addr) != 1) return false;
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval tv{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    quickack_ = s.quickack;
    acknowledge_at_once();
    std::string banner;
    return read_line(&banner) && banner.rfind("220 ", 0) == 0;
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }

  bool send_line(const std::string& line) {
    std::string bytes = line + "\r\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool read_line(std::string* line) {
    while (true) {
      std::size_t end = buffer_.find("\r\n", start_);
      if (end != std::string::npos) {
        line->assign(buffer_, start_, end - start_);
        start_ = end + 2;
        return true;
      }
      buffer_.erase(0, start_);
      start_ = 0;
      char chunk[65536];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      acknowledge_at_once();
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads one whole response: status lines, text bodies up to their ".",
  // until a final status (2yz to 5yz). Gives the first status code, or 0
  // when the response was cut off or malformed; `text_lines` counts the
  // body lines of 151 and 152 blocks.
  int read_response(std::vector<std::string>* text_lines) {
    int first = 0;
    std::string line;
    while (read_line(&line)) {
      if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0]))) return 0;
      int code = std::atoi(line.substr(0, 3).c_str());
      if (!first) first = code;
      if (code >= 200) return first;
      if (code >= 110 && code <= 152 && code != 150) {
        while (true) {
          if (!read_line(&line)) return 0;
          if (line == ".") break;
          if (text_lines && (code == 151 || code == 152)) text_lines->push_back(line);
        }
      }
    }
    return 0;
  }

 private:
  // The kernel leaves quick acknowledgement mode by itself: set it again.
  void acknowledge_at_once() {
    int on = 1;
    if (quickack_) setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
  }

  bool quickack_ = false;
  int fd_ = -1;
  std::string buffer_;
  std::size_t start_ = 0;
};

std::string quoted(const std::string& word) {
  std::string q = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + '"';
}

bool learn_words(const Settings& s, std::vector<std::string>* words) {
  Connection c;
  if (!c.open(s)) return false;
  for (char letter = 'a'; letter <= 'z' && words->size() < 5000; ++letter) {
    std::vector<std::string> lines;
    if (!c.send_line("MATCH * prefix " + std::string(1, letter))) return false;
    if (c.read_response(&lines) != 152) continue;
    for (const std::string& line : lines) {
      std::size_t open = line.find(" \"");
      if (open == std::string::npos || line.back() != '"') continue;
      std::string word = line.substr(open + 2, line.size() - open - 3);
      if (word.find('\\') == std::string::npos) words->push_back(word);
    }
  }
  return !words->empty();
}

long status_kib(long pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string k;
  long v;
  while (in >> k) {
    if (k == key) return in >> v ? v : -1;
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

// The proportional set size of `pid` and every process below it, in KiB
// (-1 when it cannot be read).
long tree_pss_kib(long pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long pss = -1, v;
  while (rollup >> key) {
    if (key == "Pss:" && rollup >> v) {
      pss = v;
      break;
    }
    rollup.ignore(1 << 20, '\n');
  }
  if (pss < 0) return -1;
  std::ifstream tasks("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (long child; tasks >> child;) {
    long below = tree_pss_kib(child);
    if (below > 0) pss += below;
  }
  return pss;
}

struct ClientResult {
  std::vector<double> latencies_us;
  long errors = 0;
  long misses = 0;
  std::string first_error;
};

void run_client(const Settings& s, const std::vector<std::string>& words, unsigned seed, Clock::time_point stop,
                ClientResult* r) {
  Connection c;
  if (!c.open(s)) {
    r->errors = 1;
    r->first_error = "cannot connect or no banner";
    return;
  }
  std::mt19937 random(seed);
  for (long q = 0; Clock::now() < stop; ++q) {
    const std::string& word = words[random() % words.size()];
    bool define = s.query == "define" || (s.query == "mixed" && q % 2 == 0);
    std::string command = define ? "DEFINE " + s.database + " " + quoted(word)
                                 : "MATCH " + s.database + " prefix " + quoted(word.substr(0, 3));
    auto start = Clock::now();
    if (!c.send_line(command)) {
      ++r->errors;
      r->first_error = "send failed";
      return;
    }
    int code = c.read_response(nullptr);
    r->latencies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (code == 552) {
      ++r->misses;
    } else if (code != (define ? 150 : 152)) {
      ++r->errors;
      if (r->first_error.empty()) r->first_error = command + ": status " + std::to_string(code);
      if (code == 0) return;
    }
  }
  c.send_line("QUIT");
}

bool parse(int argc, char** argv, Settings* s) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") return false;
    if (a == "--quickack") {
      s->quickack = true;
      continue;
    }
    if (i + 1 == argc) return false;
    std::string v = argv[++i];
    if (a == "--host") s->host = v;
    else if (a == "--port") s->port = std::atoi(v.c_str());
    else if (a == "--clients") s->clients = std::atoi(v.c_str());
    else if (a == "--seconds") s->seconds = std::atof(v.c_str());
    else if (a == "--words") s->words_file = v;
    else if (a == "--query") s->query = v;
    else if (a == "--database") s->database = v;
    else if (a == "--pid") s->pid = std::atol(v.c_str());
    else if (a == "--seed") s->seed = static_cast<unsigned>(std::atol(v.c_str()));
    else return false;
  }
  return s->port > 0 && s->clients > 0 && s->seconds > 0 &&
         (s->query == "define" || s->query == "match" || s->query == "mixed");
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!parse(argc, argv, &s)) {
    std::fprintf(stderr,
                 "usage: dict_bench --port PORT [--host ADDR] [--clients N] [--seconds S] [--words FILE]\n"
                 "                  [--query define|match|mixed] [--database NAME] [--pid PID] [--seed N]\n"
                 "                  [--quickack]\n");
    return 2;
  }
  std::vector<std::string> words;
  if (!s.words_file.empty()) {
    std::ifstream in(s.words_file);
    for (std::string w; std::getline(in, w);) {
      if (!w.empty()) words.push_back(w);
    }
  } else if (!learn_words(s, &words)) {
    std::fprintf(stderr, "dict_bench: no words: the server at %s:%d gave none\n", s.host.c_str(), s.port);
    return 1;
  }
  if (words.empty()) {
    std::fprintf(stderr, "dict_bench: no words in %s\n", s.words_file.c_str());
    return 1;
  }

  std::vector<ClientResult> results(static_cast<std::size_t>(s.clients));
  std::vector<std::thread> threads;
  auto start = Clock::now();
  auto stop = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
  for (int i = 0; i < s.clients; ++i) {
    threads.emplace_back(run_client, std::cref(s), std::cref(words), s.seed + static_cast<unsigned>(i), stop,
                         &results[static_cast<std::size_t>(i)]);
  }
  long rss = -1, hwm = -1, pss = -1;
  if (s.pid) {
    std::this_thread::sleep_until(start + (stop - start) / 2);
    rss = status_kib(s.pid, "VmRSS:");
    hwm = status_kib(s.pid, "VmHWM:");
    pss = tree_pss_kib(s.pid);
  }
  for (std::thread& t : threads) t.join();
  double wall = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<double> all;
  long errors = 0, misses = 0;
  std::string first_error;
  for (const ClientResult& r : results) {
    all.insert(all.end(), r.latencies_us.begin(), r.latencies_us.end());
    errors += r.errors;
    misses += r.misses;
    if (first_error.empty()) first_error = r.first_error;
  }
  std::sort(all.begin(), all.end());
  auto percentile = [&](double p) {
    return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<std::size_t>(p * static_cast<double>(all.size())))];
  };
  std::printf("server=%s:%d clients=%d quickack=%d seconds=%.2f query=%s words=%zu queries=%zu misses=%ld errors=%ld qps=%.0f "
              "p50_us=%.0f p99_us=%.0f max_us=%.0f",
              s.host.c_str(), s.port, s.clients, s.quickack ? 1 : 0, wall, s.query.c_str(), words.size(), all.size(), misses, errors,
              static_cast<double>(all.size()) / wall, percentile(0.50), percentile(0.99), all.empty() ? 0.0 : all.back());
  if (s.pid) std::printf(" rss_kib=%ld hwm_kib=%ld tree_pss_kib=%ld", rss, hwm, pss);
  std::printf("\n");
  if (errors) std::fprintf(stderr, "dict_bench: %ld errors; first: %s\n", errors, first_error.c_str());
  return errors ? 1 : 0;
}
