// Signals to a pipe.
#include "server/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handlers write the signal's number here; the server reads it.
int g_signal_pipe_write = -1;

void on_signal(int signo) {
  int saved = errno;
  auto byte = static_cast<unsigned char>(signo);
  ssize_t ignored = write(g_signal_pipe_write, &byte, 1);
  (void)ignored;  // a full pipe already holds a wake-up
  errno = saved;
}

}  // namespace

bool SignalRoute::install(std::string* error) {
  if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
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

SignalRoute::Arrived SignalRoute::read() {
  Arrived arrived;
  unsigned char signos[64];
  ssize_t n;
  while ((n = ::read(pipe_[0], signos, sizeof signos)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (signos[i] == SIGHUP) {
        arrived.hangup = true;
      } else {
        arrived.stop = signos[i];
      }
    }
  }
  return arrived;
}

SignalRoute::~SignalRoute() {
  if (installed_) {
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
    g_signal_pipe_write = -1;
  }
  for (int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}
