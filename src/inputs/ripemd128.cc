// RIPEMD-128: two lines of four rounds of 16 steps over each 64-byte block,
// as the algorithm's authors describe it.
#include "inputs/ripemd128.h"

#include <cstring>

namespace {

std::uint32_t rotate_left(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The round functions; the left line takes them in order, the right line
// in reverse.
std::uint32_t round_function(int round, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  switch (round) {
    case 0:
      return x ^ y ^ z;
    case 1:
      return (x & y) | (~x & z);
    case 2:
      return (x | ~y) ^ z;
    default:
      return (x & z) | (y & ~z);
  }
}

constexpr std::uint32_t LEFT_CONSTANT[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr std::uint32_t RIGHT_CONSTANT[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// Which message word each step takes.
constexpr std::uint8_t LEFT_WORD[64] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15,  //
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0, 9, 5,  2,  14, 11, 8,   //
    3, 10, 14, 4, 9,  15, 8,  1,  2, 7, 0,  6,  13, 11, 5,  12,  //
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3, 7, 15, 14, 5,  6,  2};
constexpr std::uint8_t RIGHT_WORD[64] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3, 12,  //
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1, 2,   //
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4, 13,  //
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};

// How far each step rotates.
constexpr std::uint8_t LEFT_SHIFT[64] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr std::uint8_t RIGHT_SHIFT[64] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};

void compress(std::uint32_t state[4], const unsigned char* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    const unsigned char* p = block + 4 * i;
    x[i] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t ar = a, br = b, cr = c, dr = d;
  for (int step = 0; step < 64; ++step) {
    int round = step / 16;
    std::uint32_t t = rotate_left(a + round_function(round, b, c, d) + x[LEFT_WORD[step]] + LEFT_CONSTANT[round],
                                  LEFT_SHIFT[step]);
    a = d, d = c, c = b, b = t;
    t = rotate_left(ar + round_function(3 - round, br, cr, dr) + x[RIGHT_WORD[step]] + RIGHT_CONSTANT[round],
                    RIGHT_SHIFT[step]);
    ar = dr, dr = cr, cr = br, br = t;
  }
  std::uint32_t t = state[1] + c + dr;
  state[1] = state[2] + d + ar;
  state[2] = state[3] + a + br;
  state[3] = state[0] + b + cr;
  state[0] = t;
}

}  // namespace

Ripemd128Digest ripemd128(const void* bytes, std::size_t n) {
  std::uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::size_t whole = n / 64 * 64;
  for (std::size_t at = 0; at < whole; at += 64) compress(state, p + at);
  // The rest, a 1 bit, zeros to 56 bytes modulo 64, and the length in bits
  // (little-endian, 64 bits).
  unsigned char tail[128] = {};
  std::size_t rest = n - whole;
  if (rest > 0) std::memcpy(tail, p + whole, rest);
  tail[rest] = 0x80;
  std::size_t tail_size = rest < 56 ? 64 : 128;
  std::uint64_t bits = static_cast<std::uint64_t>(n) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_size - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  compress(state, tail);
  if (tail_size == 128) compress(state, tail + 64);
  Ripemd128Digest digest;
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (8 * (i % 4)));
  return digest;
}
