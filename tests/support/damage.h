// Dictionaries damaged the ways storage damages files, for tests that hold
// readers to their documented outcomes on every one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Damaged {
  std::string what;
  std::string bytes;
};

// The damage storage does: cut short at every node boundary and at random
// points, a flipped bit, a page of zeros or a page written twice, and
// offsets turned to the header or back to an ancestor. At most `limit`
// cases are kept, sampled evenly over all kinds.
std::vector<Damaged> damage(const std::string& file, unsigned seed, std::size_t limit);

// A seeded TSV of `count` word-like headwords (some non-ASCII) with
// articles of 20 to 220 bytes.
std::string generated_tsv(unsigned seed, int count);
