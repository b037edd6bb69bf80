// Progress lines on a terminal's standard error, redrawn in place.
#include "platform/progress.h"

#include <unistd.h>

#include <cstdio>

Progress::Progress(bool wanted) : shown_(wanted && isatty(STDERR_FILENO)) {}

void Progress::update(const char* stage, std::uint64_t count) {
  if (!shown_ || (count & 0xFFF) != 0) return;
  auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  drawn_ = true;
  std::fprintf(stderr, "\r\033[K%s: %llu", stage, static_cast<unsigned long long>(count));
}

void Progress::finish() {
  if (drawn_) std::fprintf(stderr, "\r\033[K");
  drawn_ = false;
}
