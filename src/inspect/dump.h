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
};

// Collects the entries: the string of every node with a sound article that a
// lookup of that very string reaches with all of it matched. Each node is
// visited once; what cannot be read is listed in `problems` and skipped.
DumpResult collect_entries(const FileImage& file);
