// How many threads the programs' parallel work may use: one per core the
// system reports, unless LEXITAB_THREADS says otherwise (1 to 64). Setting
// it to 1 keeps a build or a server on one thread, for a device shared with
// other work, or under an emulator whose threads cannot be trusted
// (qemu-user crashes dynamically linked 32-bit ARM programs that start one).
#pragma once

#include <cstdlib>
#include <thread>

inline unsigned usable_threads() {
  if (const char* given = std::getenv("LEXITAB_THREADS")) {
    char* end = nullptr;
    long n = std::strtol(given, &end, 10);
    if (end != given && *end == '\0' && n >= 1 && n <= 64) return static_cast<unsigned>(n);
  }
  unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}
