// How many distinct pages of the file a lookup touches, for every entry:
// the header's page, the pages each node on the path lies in, and the page
// where the article record starts (its further pages are its own size and
// not counted). Computed along the tree's paths, which are the lookup's
// paths in a file whose labels all differ in their first byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/open_dictionary.h"

struct PageStats {
  std::string problem;  // why nothing was counted: the lookup refuses the file; empty otherwise
  std::uint64_t entries = 0;
  double mean = 0;
  std::uint64_t max = 0;
  std::vector<std::uint64_t> histogram;  // entries by pages touched
  // Steps taken: nodes entered, pages added to and taken off the path,
  // pages compared for each entry.
  std::uint64_t work = 0;
  ReadFailure failure;  // a read failed part-way: nothing is counted
};

// Simulates the lookup of every entry, in time linear in the file's size.
// REQUIRES: `file` opened, or too short for its header.
PageStats simulate_pages(const OpenDictionary& file, std::int64_t page_size = 4096);
