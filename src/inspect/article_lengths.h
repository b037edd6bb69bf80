// The lengths of article records, for tools that ask for every key's:
// learnt by reading the article region once, record after record (the
// builder writes them back to back), so that a million keys cost no
// million reads; a record the region's reading did not meet is read when
// asked for.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dictfile/node_bytes.h"
#include "inspect/open_dictionary.h"

class ArticleLengths {
 public:
  explicit ArticleLengths(const lexitab* dict) : dict_(dict) {}

  // Reading of the region [offset, offset + length), whose bytes are then
  // handed to learn() in order.
  void start_region(std::int64_t offset, std::int64_t length, std::size_t expected_records);
  void learn(std::int64_t at, const unsigned char* bytes, std::size_t n);

  // Whether the article record at `offset` (not 0) lies inside the file:
  // *problem as the format's checks say, with its length in *length once
  // that was read. False, with the failure recorded, when a read fails.
  // *known (when given) is the record's number among those learnt, or
  // NOT_LEARNT.
  static constexpr std::size_t NOT_LEARNT = SIZE_MAX;
  bool find(std::int32_t offset, ArticleProblem* problem, std::int32_t* length, ReadFailure* failure,
            std::size_t* known = nullptr) const;
  std::size_t learnt() const { return records_.size(); }

 private:
  // Where to look for a record: the records from the first whose offset is
  // at least the start of the offset's stretch of the region up to the
  // next stretch's first (stretches of BUCKET bytes), so that a search
  // stays within a few records instead of all of them.
  static constexpr std::int64_t BUCKET = 4096;
  void index() const;

  const lexitab* dict_;
  std::vector<std::pair<std::int32_t, std::int32_t>> records_;  // offset, length; rising offsets
  std::int64_t region_start_ = 0;
  mutable std::vector<std::uint32_t> bucket_first_;  // made at the first find
  mutable bool indexed_ = false;
  std::int64_t next_ = 0;        // where the next record's length field starts
  std::int64_t region_end_ = 0;
  unsigned char head_[ARTICLE_LENGTH_SIZE] = {};
  int have_ = 0;                 // bytes of head_ gathered
  bool stopped_ = true;          // a record did not fit the region: no more are learnt
};
