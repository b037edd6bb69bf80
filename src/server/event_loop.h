// An event loop of lexitab serve: one thread's epoll instance over the
// shared listening sockets and the connections it accepted, each given
// turns. A server runs one loop per worker thread over one backend.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/backend.h"
#include "server/serve_options.h"

// What the loops of one server share.
struct LoopShared {
  LoopShared(const ServeOptions& o, Backend& b) : options(o), backend(b) {}
  const ServeOptions& options;
  Backend& backend;      // asked from every loop at once: thread-safe but for reopen()
  std::vector<int> listeners;
  std::string host;      // for the banner and msg-ids
  long long started_ms = 0;
  std::atomic<unsigned long> connections_open{0};  // over every loop, against max_clients
  std::atomic<unsigned long> connections_served{0};
  std::atomic<unsigned long long> serial{0};       // of msg-ids

  // Every loop holds still, between rounds, while the backend is reopened.
  std::atomic<bool> hold{false};
  std::mutex mutex;
  std::condition_variable changed;
  unsigned held = 0;  // loops holding still
};

class EventLoop {
 public:
  explicit EventLoop(LoopShared& shared);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Makes the epoll instance and watches the listeners. False, with the
  // reason, when that fails.
  bool start(std::string* error);

  // Calls `on_readable` from run() whenever `fd` is readable (after
  // start(), before run()): a loop that runs on the server's own thread
  // watches the signals this way.
  bool watch(int fd, std::function<void()> on_readable, std::string* error);

  // Serves until stop(), then sends 421 to its clients and closes them.
  void run();

  // From another thread: ends run() at its next wake-up, and wakes it.
  void stop();
  // From another thread: wakes run(), which then holds still when asked.
  void wake();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The time on a monotonic clock, in milliseconds.
long long monotonic_ms();
