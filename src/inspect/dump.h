// `lexitab dump`: every entry a lookup can reach, in headword byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictfile/node_view.h"

struct DumpEntry {
  std::string headword;
  std::int32_t article_offset;  // a sound article record
};

struct DumpResult {
  std::vector<DumpEntry> entries;    // sorted by headword (unsigned bytes)
  std::vector<std::string> problems;  // why the dump is incomplete, if it is
  std::uint64_t work = 0;             // nodes visited and read by confirming walks
};

// Collects the entries: the string of every node with a sound article that a
// lookup of that very string reaches with all of it matched. Each node is
// visited once; what cannot be read is listed in `problems` and skipped.
// Below nodes whose labels share first bytes, an entry is confirmed by the
// lookup's walk from the root; those walks together may read at most
// CONFIRM_BUDGET_PER_BYTE node per byte of the file, so that a file built to
// be slow stays linear: past that, such entries are omitted, and said so.
constexpr std::uint64_t CONFIRM_BUDGET_PER_BYTE = 16;
DumpResult collect_entries(const FileImage& file);
