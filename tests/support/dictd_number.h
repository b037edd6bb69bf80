// A dictd index's offsets and lengths, as the tests write them: base 64
// (A-Z, a-z, 0-9, '+', '/'), most significant digit first.
#pragma once

#include <cstdint>
#include <string>

inline std::string dictd_number(std::uint64_t n) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  do {
    s.insert(s.begin(), digits[n % 64]);
    n /= 64;
  } while (n > 0);
  return s;
}
