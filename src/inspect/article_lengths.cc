// Learning record lengths from the article region, and asking the rest.
#include "inspect/article_lengths.h"

#include <algorithm>

void ArticleLengths::start_region(std::int64_t offset, std::int64_t length, std::size_t expected_records) {
  records_.clear();
  // A count from a damaged header is no reason to reserve more than the
  // region can hold.
  auto most = static_cast<std::size_t>(length / ARTICLE_LENGTH_SIZE);
  records_.reserve(std::min(expected_records, most));
  bucket_first_.clear();
  indexed_ = false;
  region_start_ = offset;
  next_ = offset;
  region_end_ = offset + length;
  have_ = 0;
  stopped_ = offset <= 0 || offset > MAX_FILE_OFFSET;
}

void ArticleLengths::learn(std::int64_t at, const unsigned char* bytes, std::size_t n) {
  const std::int64_t end = at + static_cast<std::int64_t>(n);
  while (!stopped_ && next_ + have_ < end) {
    if (region_end_ - next_ < ARTICLE_LENGTH_SIZE || next_ > MAX_FILE_OFFSET) {
      stopped_ = true;
      return;
    }
    while (have_ < ARTICLE_LENGTH_SIZE && next_ + have_ < end) {
      head_[have_] = bytes[next_ + have_ - at];
      ++have_;
    }
    if (have_ < ARTICLE_LENGTH_SIZE) return;  // the rest comes with the next bytes
    std::int32_t length = decode_i32le(head_);
    if (length < 0 || region_end_ - next_ - ARTICLE_LENGTH_SIZE < length) {
      stopped_ = true;
      return;
    }
    records_.push_back({static_cast<std::int32_t>(next_), length});
    next_ += ARTICLE_LENGTH_SIZE + std::int64_t{length};
    have_ = 0;
  }
}

void ArticleLengths::index() const {
  indexed_ = true;
  if (records_.empty()) return;
  std::int64_t span = std::int64_t{records_.back().first} + 1 - region_start_;
  bucket_first_.assign(static_cast<std::size_t>(span / BUCKET + 2), static_cast<std::uint32_t>(records_.size()));
  for (std::size_t i = records_.size(); i-- > 0;) {
    bucket_first_[static_cast<std::size_t>((records_[i].first - region_start_) / BUCKET)] = static_cast<std::uint32_t>(i);
  }
  // A stretch without a record of its own starts where the next one does.
  for (std::size_t b = bucket_first_.size() - 1; b-- > 0;) {
    bucket_first_[b] = std::min(bucket_first_[b], bucket_first_[b + 1]);
  }
}

bool ArticleLengths::find(std::int32_t offset, ArticleProblem* problem, std::int32_t* length,
                          ReadFailure* failure, std::size_t* known) const {
  if (known != nullptr) *known = NOT_LEARNT;
  if (!indexed_) index();
  auto from = records_.begin(), to = records_.end();
  if (offset >= region_start_ && !bucket_first_.empty()) {
    auto b = static_cast<std::size_t>((offset - region_start_) / BUCKET);
    if (b + 1 < bucket_first_.size()) {
      from = records_.begin() + bucket_first_[b];
      to = records_.begin() + bucket_first_[b + 1];
    } else {
      from = to;
    }
  }
  auto at = std::lower_bound(from, to, std::pair<std::int32_t, std::int32_t>{offset, INT32_MIN});
  if (at != to && at->first == offset) {
    if (known != nullptr) *known = static_cast<std::size_t>(at - records_.begin());
    *length = at->second;
    *problem = ArticleProblem::none;
    return true;
  }
  lexitab_fault fault;
  switch (lexitab_article_length(dict_, offset, length, &fault)) {
    case LEXITAB_OK:
      *problem = ArticleProblem::none;
      return true;
    case LEXITAB_E_NEGATIVE_OFFSET:
      *problem = ArticleProblem::offset_negative;
      return true;
    case LEXITAB_E_NEGATIVE_LENGTH:
      *problem = ArticleProblem::negative_length;
      *length = static_cast<std::int32_t>(fault.value);
      return true;
    case LEXITAB_E_TRUNCATED:
      // Before its length field (the offset itself), or after it.
      if (fault.offset == offset) {
        *problem = ArticleProblem::length_past_end;
      } else {
        *problem = ArticleProblem::text_past_end;
        *length = static_cast<std::int32_t>(fault.value2);
      }
      return true;
    default:
      failure->set(fault);
      return false;
  }
}
