// A 2-bit mark per byte offset of the file, in one array from calloc: large
// allocations come as zero pages that take memory only once written, so
// only the stretches of the file where nodes lie cost memory, a quarter of
// their size at most; and nodes near each other in the file have their
// marks near each other, as a depth-first walk meets them.
#pragma once

#include <cstdint>
#include <cstdlib>

struct VisitedSet {
  std::uint8_t* bits;
  std::int64_t offsets;  // offsets 0 .. offsets - 1 can be marked
};

constexpr std::uint8_t MARK_NONE = 0;

// Room for the offsets of a file of `size` bytes (offsets are below 2^31);
// false when the memory cannot be had.
inline bool visited_init(VisitedSet* set, std::int64_t size) {
  std::int64_t offsets = size < (std::int64_t{1} << 31) ? size : (std::int64_t{1} << 31);
  set->bits = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(offsets / 4 + 1), 1));
  set->offsets = set->bits != nullptr ? offsets : 0;
  return set->bits != nullptr;
}

// REQUIRES: 0 <= offset < set->offsets.
inline std::uint8_t visited_get(const VisitedSet* set, std::int32_t offset) {
  return static_cast<std::uint8_t>((set->bits[offset >> 2] >> ((offset & 3) * 2)) & 3);
}

// REQUIRES: 0 <= offset < set->offsets, mark 1 to 3.
inline void visited_set(VisitedSet* set, std::int32_t offset, std::uint8_t mark) {
  std::uint8_t& cell = set->bits[offset >> 2];
  int shift = (offset & 3) * 2;
  cell = static_cast<std::uint8_t>((cell & ~(3 << shift)) | (mark << shift));
}

inline void visited_release(VisitedSet* set) {
  std::free(set->bits);
  *set = {};
}
