// Data set aside on disk while a build's largest structures are in memory,
// and read back when it is needed again, so that the build's peak memory is
// that of one stage, not of everything at once. The file is unnamed
// (unlinked at once) and lies beside the output (in the system's temporary
// folder when the output is standard output).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "inputs/entry.h"

// Where something set aside lies in the file.
struct SpillMark {
  std::uint64_t at = 0;
  std::uint64_t bytes = 0;
};

class SpillFile {
 public:
  // Creates the file in the temporary folder of `beside` (the output,
  // named in messages); throws BuildError.
  explicit SpillFile(const std::string& beside);
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Writes the array and frees its memory; throws BuildError.
  template <class T>
  SpillMark put(std::vector<T>& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    SpillMark mark{end_, 0};
    append(v.data(), v.size() * sizeof(T));
    mark.bytes = end_ - mark.at;
    std::vector<T>().swap(v);
    return mark;
  }
  // Reads an array back; throws BuildError.
  template <class T>
  void get(const SpillMark& mark, std::vector<T>& v) {
    v.resize(mark.bytes / sizeof(T));
    read(mark.at, v.data(), mark.bytes);
  }
  SpillMark put(StringStore& strings);
  void get(const SpillMark& mark, StringStore& strings);

  // Bytes set aside in several stretches, read back one after another.
  void get(const std::vector<SpillMark>& marks, std::string& bytes) {
    std::uint64_t total = 0;
    for (const SpillMark& m : marks) total += m.bytes;
    bytes.resize(total);
    std::uint64_t at = 0;
    for (const SpillMark& m : marks) {
      read(m.at, bytes.data() + at, m.bytes);
      at += m.bytes;
    }
  }

  // Room for `n` bytes, to be written by place(): threads may place
  // bytes at once, each in room of its own. A file system that keeps
  // holes takes no room for what is not written.
  SpillMark reserve(std::uint64_t n) {
    SpillMark mark{end_, n};
    end_ += n;
    return mark;
  }
  // Writes bytes at `at`, in room reserved; throws BuildError.
  void place(std::uint64_t at, const void* bytes, std::size_t n);
  // Reads `n` bytes at `at`; throws BuildError. Two threads may read at
  // once while neither writes.
  void read(std::uint64_t at, void* bytes, std::size_t n);

 private:
  // Bytes written a piece at a time: the mark spans everything appended
  // from start() to finish().
  SpillMark start() const { return {end_, 0}; }
  void append(const void* bytes, std::size_t n);
  SpillMark finish(SpillMark started) const { return {started.at, end_ - started.at}; }
  [[noreturn]] void fail(const char* what);

  std::string beside_;
  int fd_ = -1;
  std::uint64_t end_ = 0;
};

// An array set aside, read back an element at a time without being held:
// through a window that moves forward for elements asked for in rising
// order, one element at a time for the others.
template <class T>
class SpillWindow {
 public:
  static constexpr std::size_t WINDOW = 4096;  // elements
  SpillWindow(SpillFile& spill, const SpillMark& mark) : spill_(spill), mark_(mark) {
    static_assert(std::is_trivially_copyable_v<T>);
  }
  // Element `i`; `in_order` when no element asked for in order before was
  // after it. Throws BuildError.
  T get(std::size_t i, bool in_order) {
    if (i >= first_ && i - first_ < window_.size()) return window_[i - first_];
    if (!in_order) {
      T one;
      spill_.read(mark_.at + i * sizeof(T), &one, sizeof(T));
      return one;
    }
    std::size_t size = mark_.bytes / sizeof(T);
    window_.resize(i < size ? std::min(WINDOW, size - i) : 0);
    if (window_.empty()) throw BuildError("an element past the end of an array set aside");
    spill_.read(mark_.at + i * sizeof(T), window_.data(), window_.size() * sizeof(T));
    first_ = i;
    return window_[0];
  }

 private:
  SpillFile& spill_;
  SpillMark mark_;
  std::vector<T> window_;
  std::size_t first_ = 0;
};
