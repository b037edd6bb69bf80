// regexp: the C library's regexec over the keys, in a child process that
// is given a fixed time, so that a pattern whose back-references make
// regexec take exponential time costs a query that time and no more.
#include <fcntl.h>
#include <poll.h>
#include <regex.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "query/patterns.h"

namespace {

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The child: writes the number of each key matched, then exits. Only
// calls that need no lock another thread of the parent may have held: the
// reader's buffers, and `key`'s, were allocated before the fork.
[[noreturn]] void run_child(KeyListReader& keys, const regex_t& re, std::size_t max_found, std::string& key, int out) {
  std::size_t found = 0;
  KeyListRow row;
  for (std::uint32_t i = 0; i < keys.size() && found < max_found; ++i) {
    if (!keys.get(i, &row)) _exit(1);
    key.assign(row.key);  // regexec reads up to a NUL
    if (key.find('\0') != std::string::npos || regexec(&re, key.c_str(), 0, nullptr, 0) != 0) continue;
    auto n = static_cast<std::uint32_t>(i);
    const char* p = reinterpret_cast<const char*>(&n);
    for (std::size_t left = sizeof n; left > 0;) {
      ssize_t w = write(out, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) _exit(1);
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    ++found;
  }
  _exit(0);
}

}  // namespace

bool scan_regexp(KeyListReader& keys, std::string_view pattern, std::size_t max_found, int time_ms,
                 const std::function<bool(const KeyListRow&)>& take, bool* cut_short) {
  *cut_short = false;
  regex_t re;
  if (regcomp(&re, std::string(pattern).c_str(), REG_ICASE | REG_NOSUB) != 0) return false;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    regfree(&re);
    *cut_short = true;
    return true;
  }
  std::string key;
  key.reserve(KEY_LIST_KEY_MAX + 1);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    run_child(keys, re, max_found, key, pipe_ends[1]);
  }
  close(pipe_ends[1]);
  std::vector<std::uint32_t> found;
  if (child < 0) {
    *cut_short = true;
  } else {
    const long long deadline = now_ms() + time_ms;
    std::string held;
    char buffer[4096];
    for (;;) {
      long long left = deadline - now_ms();
      pollfd p{pipe_ends[0], POLLIN, 0};
      int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        *cut_short = true;
        break;
      }
      ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the child is done
      held.append(buffer, static_cast<std::size_t>(n));
      std::size_t whole = held.size() / 4 * 4;
      for (std::size_t at = 0; at < whole; at += 4) {
        std::uint32_t k;
        held.copy(reinterpret_cast<char*>(&k), 4, at);
        found.push_back(k);
      }
      held.erase(0, whole);
    }
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that gave up on a read (or a refused key) did not see every
    // key: the parent reads the keys itself, so that the same fault stops
    // its reader and reaches the caller rather than part of the answer
    // standing for all of it.
    if (!*cut_short && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      KeyListRow row;
      for (std::uint32_t i = 0; i < keys.size(); ++i) {
        if (!keys.get(i, &row, KeyListReader::WINDOW_KEYS, false)) break;
      }
      if (!keys.failed() && !keys.unsound()) *cut_short = true;  // a fault that did not come again
    }
  }
  close(pipe_ends[0]);
  regfree(&re);
  if (keys.failed() || keys.unsound()) return true;
  // The child's numbers ascend: the parent reads their keys a window at a time.
  KeyListRow row;
  for (std::uint32_t k : found) {
    if (k >= keys.size() || !keys.get(k, &row) || !take(row)) break;
  }
  return true;
}
