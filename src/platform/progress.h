// Progress of long work on standard error, shown only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
 public:
  // Shown when `wanted` and standard error is a terminal.
  explicit Progress(bool wanted);
  // Notes that `count` items of `stage` are done; redraws a few times a second.
  void update(const char* stage, std::uint64_t count);
  // Clears the progress line.
  void finish();

 private:
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};
