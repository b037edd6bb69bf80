// The server's signals: SIGTERM, SIGINT and SIGHUP are written, as a byte
// each, to a pipe that the server reads when it is ready to.
#pragma once

#include <signal.h>

#include <string>

class SignalRoute {
 public:
  // Installs the handlers. False, with the reason, when the pipe cannot be made.
  bool install(std::string* error);
  // Readable when a signal has come.
  int read_end() const { return pipe_[0]; }

  struct Arrived {
    bool hangup = false;  // SIGHUP
    int stop = 0;         // SIGTERM or SIGINT, the last of them; 0: neither
  };
  // What came since the last call (nothing, when nothing did).
  Arrived read();

  // Puts the old handlers back.
  ~SignalRoute();

 private:
  static constexpr int kCount = 3;
  int pipe_[2] = {-1, -1};
  struct sigaction old_[kCount] {};
  bool installed_ = false;
};
