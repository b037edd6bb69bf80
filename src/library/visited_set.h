// A mark per node offset in an open-addressing table from malloc: a few
// bytes per node, and a status instead of an exception when memory runs out.
#pragma once

#include <cstdint>
#include <cstdlib>

struct VisitedSet {
  std::int32_t* keys;
  std::uint8_t* marks;
  std::size_t capacity;  // a power of two, or 0
  std::size_t count;
};

constexpr std::uint8_t MARK_NONE = 0;
constexpr std::int32_t VISITED_EMPTY = INT32_MIN;  // never a node offset that is marked

inline std::size_t visited_slot(const VisitedSet* set, std::int32_t offset) {
  std::size_t mask = set->capacity - 1;
  std::size_t i = (static_cast<std::uint32_t>(offset) * 2654435761u) & mask;
  while (set->keys[i] != VISITED_EMPTY && set->keys[i] != offset) i = (i + 1) & mask;
  return i;
}

inline std::uint8_t visited_get(const VisitedSet* set, std::int32_t offset) {
  if (set->capacity == 0) return MARK_NONE;
  std::size_t i = visited_slot(set, offset);
  return set->keys[i] == offset ? set->marks[i] : MARK_NONE;
}

// Sets the mark of `offset` (not VISITED_EMPTY, mark not MARK_NONE);
// false when the table could not grow.
bool visited_set(VisitedSet* set, std::int32_t offset, std::uint8_t mark);

inline void visited_release(VisitedSet* set) {
  std::free(set->keys);
  std::free(set->marks);
  *set = {};
}
