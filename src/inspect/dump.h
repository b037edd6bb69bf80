// `lexitab dump`: every entry of a dictionary, from its entry table, or for
// a file without one every entry a lookup can reach, in headword byte order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dictfile/entry_table.h"
#include "inspect/open_dictionary.h"
#include "inspect/range_reader.h"

struct DumpEntry {
  std::string headword;
  std::int32_t article_offset;  // a sound article record
};

struct DumpResult {
  std::vector<DumpEntry> entries;    // sorted by headword (unsigned bytes)
  std::vector<std::string> problems;  // why the dump is incomplete, if it is
  std::uint64_t work = 0;             // nodes visited and read by confirming walks
  ReadFailure failure;                // a read failed part-way: the result is incomplete
};

// Collects the entries: the string of every node with a sound article that a
// lookup of that very string reaches with all of it matched on a whole label.
// Each node is visited once; what cannot be read is listed in `problems` and
// skipped. Where the traversal's plain_path does not hold (labels sharing
// first bytes above, or more node bytes on the path than a walk may load),
// an entry is confirmed by the lookup's walk from the root; those walks
// together may read at most
// CONFIRM_BUDGET_PER_BYTE node per byte of the file, so that a file built to
// be slow stays linear: past that, such entries are omitted, and said so.
constexpr std::uint64_t CONFIRM_BUDGET_PER_BYTE = 16;
DumpResult collect_entries(const OpenDictionary& file);

// Files whose header describes them carry an entry table: every entry once,
// under its headword, with its aliases and its own article. Dump lists
// those, in the table's order (the order the entries were first read), so
// that building the dump again gives the same keys in the same order.
enum class TableState {
  absent,   // no trusted description: list what a lookup reaches instead
  usable,   // the table is read
  damaged,  // described, but the entry table cannot be located, or its names share bytes; *problem says why
};

struct TableEntry {
  std::string_view headword;
  std::vector<std::string_view> aliases;
  const unsigned char* article;  // valid until the next read
  std::int32_t article_length;
};

// The entry table of a described file, held in memory, and its entries'
// articles read through a window of the file (records lie in about the
// order the table lists their entries).
class DumpTableReader {
 public:
  explicit DumpTableReader(const OpenDictionary& file) : file_(file), articles_(file.handle()) {}

  TableState locate(std::string* problem, ReadFailure* failure);
  std::uint32_t entry_count() const { return table_.head.entry_count; }

  // Reads entry `i` (< entry_count). Returns false with *problem set when
  // its names or its piece lie outside the table, or its article outside
  // its record; false with the failure recorded when a read fails.
  bool read(std::uint32_t i, TableEntry* entry, std::string* problem, ReadFailure* failure);

  // The regions whose bytes no longer match the header's checksums, by
  // name (empty when all match); only the article region and the entry
  // table, which a dump reads. The table is checked as locate read it.
  // REQUIRES: locate gave usable.
  std::vector<std::string> damaged_regions(ReadFailure* failure) const;

 private:
  const OpenDictionary& file_;
  HeaderInfo info_{};
  std::vector<unsigned char> bytes_;
  EntryTableView table_{};
  RangeReader articles_;
};

