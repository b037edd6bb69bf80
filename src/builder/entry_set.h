// Entries in headword byte order, duplicates merged.
#pragma once

#include <cstdint>
#include <vector>

#include "builder/entry.h"

// Sorts `entries` by headword (bytes, unsigned) and merges entries with the
// same headword into one whose article joins theirs in input order,
// separated by a blank line. Returns how many entries were merged away.
std::uint64_t sort_and_merge(std::vector<Entry>& entries);

// Folds the case of the headwords from entries[first] on, all read from
// `source`; throws BuildError naming the entry's line when a headword is
// not valid UTF-8.
void fold_headwords(std::vector<Entry>& entries, std::size_t first, const std::string& source);
