// A mark per node offset, in an open-addressing table: a few bytes per node,
// where a node-based hash map would take forty or more.
#pragma once

#include <cstdint>
#include <vector>

class OffsetMarks {
 public:
  static constexpr std::uint8_t NONE = 0;

  // The mark of `offset`, NONE if it has none.
  std::uint8_t get(std::int32_t offset) const {
    if (keys_.empty()) return NONE;
    std::size_t i = slot(offset);
    return keys_[i] == offset ? marks_[i] : NONE;
  }

  // Sets the mark of `offset` (not NONE). Offsets are node offsets, never
  // the most negative 32-bit value.
  void set(std::int32_t offset, std::uint8_t mark) {
    if ((count_ + 1) * 2 > keys_.size()) grow();
    std::size_t i = slot(offset);
    if (keys_[i] != offset) {
      keys_[i] = offset;
      ++count_;
    }
    marks_[i] = mark;
  }

  std::size_t size() const { return count_; }

 private:
  static constexpr std::int32_t EMPTY = INT32_MIN;

  // Where `offset` is, or the empty slot where it would go.
  std::size_t slot(std::int32_t offset) const {
    std::size_t mask = keys_.size() - 1;
    std::size_t i = (static_cast<std::uint32_t>(offset) * 2654435761u) & mask;
    while (keys_[i] != EMPTY && keys_[i] != offset) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<std::int32_t> old_keys(keys_.empty() ? 16 : keys_.size() * 2, EMPTY);
    std::vector<std::uint8_t> old_marks(old_keys.size(), NONE);
    old_keys.swap(keys_);
    old_marks.swap(marks_);
    count_ = 0;
    for (std::size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] != EMPTY) set(old_keys[i], old_marks[i]);
    }
  }

  std::vector<std::int32_t> keys_;
  std::vector<std::uint8_t> marks_;
  std::size_t count_ = 0;
};
