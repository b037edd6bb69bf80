// The child label matcher: first label in stored order that fits wins.
#include "lookup/find_child.h"

#include <cstring>

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;

// The top bit of each byte set exactly where that byte of `word` is 0.
std::uint64_t zero_bytes(std::uint64_t word) { return ~(((word & LOW7) + LOW7) | word | LOW7); }

// How many bytes of a zero_bytes() result are flagged: each flag moved to
// its byte's lowest bit, then all bytes summed into the top one.
int flagged(std::uint64_t flags) { return static_cast<int>((((flags >> 7) * ONES) >> 56) & 0xFF); }

// Eight bytes from p, the first in the lowest byte on every host.
std::uint64_t load_first_low(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// From `label`, the start of a label that is not empty and does not start
// with `first`, the next label start that is empty or starts with `first`
// (or the area's end when there is none); *passed is the number of labels
// passed, the one at `label` included. A label starts after each NUL.
// Eight bytes are looked at a time: most labels are a few bytes long.
const unsigned char* next_that_may_fit(const unsigned char* label, const unsigned char* area_end,
                                       unsigned char first, std::int32_t* passed) {
  const std::uint64_t firsts = ONES * first;
  const unsigned char* p = label + 1;
  bool after_nul = false;
  std::int32_t nuls = 0;
  while (area_end - p >= 8) {
    std::uint64_t word = load_first_low(p);
    std::uint64_t nul = zero_bytes(word);
    std::uint64_t starts = ((nul << 8) | (after_nul ? 0x80u : 0u)) & (zero_bytes(word ^ firsts) | nul);
    if (starts != 0) {
      int at = __builtin_ctzll(starts) >> 3;
      *passed = nuls + flagged(nul & ((std::uint64_t{1} << (8 * at)) - 1));
      return p + at;
    }
    nuls += flagged(nul);
    after_nul = (nul >> 63) != 0;
    p += 8;
  }
  for (; p < area_end; ++p) {
    if (after_nul && (*p == first || *p == 0)) break;
    after_nul = *p == 0;
    if (after_nul) ++nuls;
  }
  *passed = nuls;
  return p;
}

}  // namespace

std::int32_t find_child(const IndexNode* node, const unsigned char* rest, std::int32_t rest_length,
                        std::int32_t* matched_length) {
  return find_label(node->labels, label_area_length(node->node_size, node->child_count),
                    node->child_count, rest, rest_length, matched_length);
}

std::int32_t find_label(const unsigned char* labels, int area_length, int child_count,
                        const unsigned char* rest, std::int32_t rest_length, std::int32_t* matched_length) {
  const unsigned char* cursor = labels;
  const unsigned char* area_end = labels + (area_length > 0 ? area_length : 0);

  for (std::int32_t i = 0; i < child_count; ++i) {
    if (cursor >= area_end) return -1;  // the area holds no more labels

    // A label that is not empty and differs from the string in its first
    // byte cannot fit: it and the like of it after it are passed over.
    if (rest_length > 0 && cursor[0] != rest[0] && cursor[0] != 0) {
      std::int32_t passed = 0;
      cursor = next_that_may_fit(cursor, area_end, rest[0], &passed);
      i += passed - 1;  // the loop counts the last one
      continue;
    }

    std::int32_t j = 0;
    bool differs = false;
    while (j < rest_length) {
      if (cursor + j == area_end || cursor[j] == 0) {
        *matched_length = j;  // the label is used up and all of it agreed
        return i;
      }
      if (cursor[j] != rest[j]) {
        differs = true;
        break;
      }
      ++j;
    }
    if (!differs) {
      *matched_length = rest_length;  // the search string ended inside the label
      return i;
    }

    // Past this label's NUL, scanning on from where the comparison stopped.
    const unsigned char* p = cursor + j;
    while (p < area_end && *p != 0) ++p;
    cursor = p < area_end ? p + 1 : area_end;
  }
  return -1;
}
