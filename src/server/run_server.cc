// Starting and stopping lexitab serve: the checks, the listeners, the
// switch of user, the signals, and one event loop per worker thread over
// the one backend; SIGHUP reopens the backend while every loop holds still.
// One worker runs on the server's own thread, which then watches the
// signals from its loop: a one-core device starts no thread.
#include "server/run_server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include "platform/cores.h"
#include "server/event_loop.h"
#include "server/listeners.h"
#include "server/privileges.h"
#include "server/server_log.h"
#include "server/signals.h"

namespace {

constexpr int STATUS_STOPPED = 0;
constexpr int STATUS_CANNOT_START = 2;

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

// Reopens the backend and logs how it went.
void reopen_backend(LoopShared& shared) {
  std::vector<ReopenOutcome> outcomes = shared.backend.reopen();
  std::size_t reopened = 0;
  for (const ReopenOutcome& o : outcomes) {
    if (o.reopened) ++reopened;
    log_line(o.reopened ? LogLevel::info : LogLevel::warning,
             "reopen " + o.database + ": " + (o.message.empty() ? (o.reopened ? "reopened" : "failed") : o.message));
  }
  log_line(reopened == outcomes.size() ? LogLevel::info : LogLevel::warning,
           "SIGHUP: reopened " + std::to_string(reopened) + " of " + std::to_string(outcomes.size()) + " files");
}

// Reopens the backend once every loop holds still between its rounds, so
// that no request meets a database being replaced.
void reopen(LoopShared& shared, const std::vector<std::unique_ptr<EventLoop>>& loops) {
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.hold.store(true);
  }
  for (const auto& loop : loops) loop->wake();
  {
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait(lock, [&] { return shared.held == loops.size(); });
  }
  reopen_backend(shared);
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.hold.store(false);
  }
  shared.changed.notify_all();
}

void log_stop(int signo) {
  log_line(LogLevel::info, std::string("stopping on ") + (signo == SIGINT ? "SIGINT" : "SIGTERM"));
}

}  // namespace

unsigned worker_count(const ServeOptions& options) {
  if (options.workers != 0) return options.workers;
  return std::clamp(usable_threads(), 1u, WORKERS_MAX);
}

int run_server(const ServeOptions& options, Backend& backend, const ServerHooks& hooks) {
  std::string why;
  if (!may_run_as(options.user, &why)) {
    log_line(LogLevel::error, why);
    return STATUS_CANNOT_START;
  }
  raise_descriptor_limit(options.max_clients);
  LoopShared shared(options, backend);
  std::vector<std::string> bound;
  if (!listen_on(options.listen, &shared.listeners, &bound)) return STATUS_CANNOT_START;
  struct CloseListeners {
    std::vector<int>& fds;
    ~CloseListeners() {
      for (int fd : fds) close(fd);
    }
  } close_listeners{shared.listeners};
  if (!options.user.empty() && !switch_user(options.user, &why)) {
    log_line(LogLevel::error, "cannot switch to user '" + options.user + "': " + why);
    return STATUS_CANNOT_START;
  }
  SignalRoute signals;
  if (!signals.install(&why)) {
    log_line(LogLevel::error, why);
    return STATUS_CANNOT_START;
  }
  shared.started_ms = monotonic_ms();
  shared.host = banner_host();
  std::vector<std::unique_ptr<EventLoop>> loops;
  for (unsigned i = 0; i < worker_count(options); ++i) {
    loops.push_back(std::make_unique<EventLoop>(shared));
    if (!loops.back()->start(&why)) {
      log_line(LogLevel::error, why);
      return STATUS_CANNOT_START;
    }
  }

  std::string listening;
  for (const std::string& b : bound) listening += (listening.empty() ? "" : ", ") + b;
  std::string names;
  for (const DatabaseInfo& db : backend.databases()) names += (names.empty() ? "" : ", ") + db.name;
  log_line(LogLevel::info, "listening on " + listening + "; databases: " + names);
  if (hooks.on_listening) hooks.on_listening(bound);

  if (loops.size() == 1) {
    // The loop is between rounds when it reads the signals: the backend
    // can be reopened at once.
    EventLoop& loop = *loops.front();
    bool watching = loop.watch(signals.read_end(), [&] {
      SignalRoute::Arrived arrived = signals.read();
      if (arrived.stop != 0) {
        log_stop(arrived.stop);
        loop.stop();
      } else if (arrived.hangup) {
        reopen_backend(shared);
      }
    }, &why);
    if (!watching) {
      log_line(LogLevel::error, why);
      return STATUS_CANNOT_START;
    }
    loop.run();
    return STATUS_STOPPED;
  }
  std::vector<std::thread> threads;
  for (const auto& loop : loops) threads.emplace_back([&loop] { loop->run(); });
  // This thread waits for signals.
  for (;;) {
    pollfd p{signals.read_end(), POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
    SignalRoute::Arrived arrived = signals.read();
    if (arrived.stop != 0) {
      log_stop(arrived.stop);
      break;
    }
    if (arrived.hangup) reopen(shared, loops);
  }
  for (const auto& loop : loops) loop->stop();
  for (std::thread& t : threads) t.join();
  return STATUS_STOPPED;
}
