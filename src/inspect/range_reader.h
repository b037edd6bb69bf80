// Reading a stretch of a dictionary piece by piece through the library:
// a window of the file that one read refills, so that rows and records
// read in (nearly) the order they lie cost a system call per window, not
// one each, while reads that jump about cost a page each.
#pragma once

#include <cstdint>
#include <vector>

#include "inspect/open_dictionary.h"

class RangeReader {
 public:
  // A window of `window` bytes at least; larger requests grow it.
  RangeReader(const lexitab* dict, std::size_t window = std::size_t{1} << 20);

  // The file's bytes [offset, offset + n), which the caller has checked
  // lie inside the file; null, with the failure recorded, when the read
  // fails. Valid until the next call.
  const unsigned char* bytes(std::int64_t offset, std::size_t n, ReadFailure* failure);

 private:
  const lexitab* dict_;
  std::int64_t size_;
  std::size_t window_;
  std::vector<unsigned char> buffer_;
  std::int64_t start_ = 0;
  std::size_t length_ = 0;
  std::size_t step_ = 0;  // what the last refill took
};

// Reads [offset, offset + length) in windows, handing each to `take` as
// (bytes, n). False, with the failure recorded, when a read fails.
template <class Take>
bool read_through(const lexitab* dict, std::int64_t offset, std::int64_t length, ReadFailure* failure, Take&& take) {
  constexpr std::int64_t kChunk = std::int64_t{1} << 20;
  std::vector<unsigned char> chunk(static_cast<std::size_t>(length < kChunk ? length : kChunk));
  for (std::int64_t done = 0; done < length;) {
    auto n = static_cast<std::size_t>(length - done < kChunk ? length - done : kChunk);
    lexitab_fault fault;
    if (lexitab_read_bytes(dict, offset + done, chunk.data(), n, &fault) != LEXITAB_OK) {
      failure->set(fault);
      return false;
    }
    take(chunk.data(), n);
    done += static_cast<std::int64_t>(n);
  }
  return true;
}
