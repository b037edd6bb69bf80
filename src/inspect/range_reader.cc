// The window of a range reader.
#include "inspect/range_reader.h"

namespace {

// What a read that jumps away from the window takes: a page's worth, since
// reads that jump about (records in another order than their entries) would
// otherwise each pay for a whole window. Reading on past the window doubles
// what the next read takes, up to the whole window.
constexpr std::size_t JUMP_READ = 4096;

}  // namespace

RangeReader::RangeReader(const lexitab* dict, std::size_t window) : dict_(dict), size_(0), window_(window) {
  lexitab_info info;
  if (lexitab_get_info(dict, &info) == LEXITAB_OK) size_ = info.file_size;
}

const unsigned char* RangeReader::bytes(std::int64_t offset, std::size_t n, ReadFailure* failure) {
  if (offset >= start_ && static_cast<std::uint64_t>(offset - start_) + n <= length_) {
    return buffer_.data() + (offset - start_);
  }
  bool onward = offset >= start_ && offset - start_ <= static_cast<std::int64_t>(length_ + JUMP_READ);
  step_ = onward ? (step_ * 2 < window_ ? step_ * 2 : window_) : JUMP_READ;
  std::size_t want = step_;
  if (want < n) want = n;
  std::int64_t left = size_ - offset;
  if (left < static_cast<std::int64_t>(want)) want = left > static_cast<std::int64_t>(n) ? static_cast<std::size_t>(left) : n;
  if (buffer_.size() < want || buffer_.empty()) buffer_.resize(want > 0 ? want : 1);
  lexitab_fault fault;
  length_ = 0;
  if (lexitab_read_bytes(dict_, offset, buffer_.data(), want, &fault) != LEXITAB_OK) {
    failure->set(fault);
    return nullptr;
  }
  start_ = offset;
  length_ = want;
  return buffer_.data();
}
