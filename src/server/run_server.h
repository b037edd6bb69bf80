// The network side of lexitab serve: one process, an epoll loop per worker
// thread over non-blocking sockets, every loop taking clients from the same
// listening sockets and asking the same backend.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/backend.h"
#include "server/serve_options.h"

struct ServerHooks {
  // Called once every listening socket is bound, with their addresses as
  // "127.0.0.1:PORT" or "[::1]:PORT" (the port the system chose for 0).
  std::function<void(const std::vector<std::string>&)> on_listening;
};

// Binds every address, switches user (options.user), then serves
// `backend` from worker_count(options) threads at once (its define and
// match are called from each) until SIGTERM or SIGINT: SIGHUP calls
// backend.reopen() while no thread asks it anything. Each
// connection gets the banner, then its commands' answers in order; one
// log line on standard error says how it ended. Returns 0 after a signal
// ended it, or 2 when it could not start (an address that cannot be bound,
// root without --user, a failed switch), with the reason on standard error.
// The signal handlers are the process's: one run_server at a time.
int run_server(const ServeOptions& options, Backend& backend, const ServerHooks& hooks = {});

// The worker threads a server runs: options.workers, or one per CPU.
unsigned worker_count(const ServeOptions& options);
