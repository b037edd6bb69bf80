// Big-endian integers of StarDict's .idx, .syn and .dict, decoded by byte
// arithmetic whatever the host's byte order.
#pragma once

#include <cstdint>

// REQUIRES: p points at 4 readable bytes.
inline std::uint32_t decode_u32be(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// REQUIRES: p points at 8 readable bytes.
inline std::uint64_t decode_u64be(const unsigned char* p) {
  return (static_cast<std::uint64_t>(decode_u32be(p)) << 32) | decode_u32be(p + 4);
}
