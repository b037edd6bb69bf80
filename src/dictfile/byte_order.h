// Little-endian integers of the file, decoded and encoded by byte arithmetic
// so that the result is the same on every host, whatever its byte order.
#pragma once

#include <cstdint>

// REQUIRES: p points at 2 readable bytes.
inline std::uint16_t decode_u16le(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// REQUIRES: p points at 4 readable bytes. Values with the high bit set come
// back negative (two's complement), as the format's signed fields are.
inline std::int32_t decode_i32le(const unsigned char* p) {
  std::uint32_t v = static_cast<std::uint32_t>(p[0]) |
                    (static_cast<std::uint32_t>(p[1]) << 8) |
                    (static_cast<std::uint32_t>(p[2]) << 16) |
                    (static_cast<std::uint32_t>(p[3]) << 24);
  return static_cast<std::int32_t>(v);
}

// REQUIRES: p points at 8 readable bytes.
inline std::uint64_t decode_u64le(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// REQUIRES: p points at 8 writable bytes.
inline void encode_u64le(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// REQUIRES: p points at 2 writable bytes.
inline void encode_u16le(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// REQUIRES: p points at 4 writable bytes.
inline void encode_i32le(unsigned char* p, std::int32_t value) {
  std::uint32_t v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  p[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
  p[3] = static_cast<unsigned char>(v >> 24);
}
