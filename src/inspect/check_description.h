// `lexitab check` of the header's description: its own checksum, the
// extents and checksums of the regions, its counts against what the walk
// over the tree found, and the entry table row by row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dictfile/header_info.h"
#include "dictfile/node_view.h"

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

using AddFinding = std::function<void(bool fault, std::int64_t offset, std::string what)>;

// The description of `file` (at least DICT_HEADER_SIZE bytes) as decoded,
// and whether it can be trusted: true when it is present, of a known
// version and its own checksum holds.
bool trusted_description(const FileImage& file, HeaderInfo* info);

// Whether `region` lies inside the file, after its header.
bool region_in_file(const FileImage& file, const FileRegion& region);

// Whether [offset, offset + length) lies inside `region`.
bool inside_region(const FileRegion& region, std::int64_t offset, std::int64_t length);

// Checks the description of `file` (at least DICT_HEADER_SIZE bytes),
// reporting each finding through `add`. Work is linear in the file's size
// and added to *work.
DescriptionVerdict check_description(const FileImage& file, const ReachedTree& reached, const AddFinding& add,
                                     std::uint64_t* work);
