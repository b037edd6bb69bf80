// `lexitab check` of the header's description: its own checksum, the
// extents and checksums of the regions, its counts against what the walk
// over the tree found, the entry table row by row, and the key list key by
// key against the tree's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dictfile/entry_table.h"
#include "dictfile/header_info.h"
#include "inspect/article_lengths.h"
#include "inspect/open_dictionary.h"

// What the walk over the tree found.
struct ReachedTree {
  std::uint64_t keys = 0;     // nodes with a sound article
  std::uint64_t records = 0;  // distinct article records among them
  std::int64_t node_outside = -1;     // the first node found outside the node region; -1 none
  std::int64_t article_outside = -1;  // the first article record found outside the article region; -1 none
};

enum class DescriptionVerdict {
  none,             // the file carries no description (extension version 0)
  unknown_version,  // a description this build does not read
  sound,            // checksums, counts and entry table agree with the file
  faulty,           // faults were reported
};

// The XXH64 of each region the description names that lies inside the
// file, as read.
struct RegionSums {
  bool read[REGION_SLOTS] = {};
  std::uint64_t sums[REGION_SLOTS] = {};
};

using AddFinding = std::function<void(bool fault, std::int64_t offset, std::string what)>;

// Whether [offset, offset + length) lies inside `region`.
bool inside_region(const FileRegion& region, std::int64_t offset, std::int64_t length);

// Reads the regions of a trusted description, once each: their checksums
// into *sums, and the article region's records into *lengths. False, with
// the failure recorded, when a read fails.
bool read_regions(const lexitab* dict, const HeaderInfo& info, RegionSums* sums, ArticleLengths* lengths,
                  ReadFailure* failure);

// Reads the entry table `region` (inside a file of `file_size` bytes) into
// *bytes and locates it there. outside_file when the region does not lie in
// the file; a failed read leaves *failure set and gives outside_file.
EntryTableProblem load_entry_table(const lexitab* dict, std::int64_t file_size, const FileRegion& region,
                                   std::vector<unsigned char>* bytes, EntryTableView* table, ReadFailure* failure);

// Checks the description in the 1024 header bytes of a file of
// `file_size` bytes, reporting each finding through `add`; `sums` and
// `lengths` from read_regions when the description is trusted. Work is
// linear in the file's size and added to *work.
DescriptionVerdict check_description(const lexitab* dict, const unsigned char* header, std::int64_t file_size,
                                     const RegionSums& sums, const ArticleLengths& lengths, const ReachedTree& reached,
                                     const AddFinding& add, std::uint64_t* work, ReadFailure* failure);
