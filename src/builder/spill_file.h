// Data set aside on disk while a build's largest structures are in memory,
// and read back when it is needed again, so that the build's peak memory is
// that of one stage, not of everything at once. The file is unnamed
// (unlinked at once) and lies beside the output (in the system's temporary
// folder when the output is standard output).
#pragma once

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

  // Bytes written a piece at a time: the mark spans everything appended
  // from start() to finish().
  SpillMark start() const { return {end_, 0}; }
  void append(const void* bytes, std::size_t n);
  SpillMark finish(SpillMark started) const { return {started.at, end_ - started.at}; }
  void get(const SpillMark& mark, std::string& bytes) {
    bytes.resize(mark.bytes);
    read(mark.at, bytes.data(), mark.bytes);
  }

 private:
  void read(std::uint64_t at, void* bytes, std::size_t n);
  [[noreturn]] void fail(const char* what);

  std::string beside_;
  int fd_ = -1;
  std::uint64_t end_ = 0;
};
