// Entries from a dictd dictionary: a .index file of
// `headword<TAB>offset<TAB>length` (numbers in dictd's base64) and the
// .dict text it points into, plain or dictzip-compressed (.dict.dz).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/entry.h"
#include "builder/progress.h"

// The .dict beside an index: "X.index" gives "X.dict.dz" when that exists,
// else "X.dict".
std::string dict_path_for_index(const std::string& index_path);

// Decodes one dictd base64 number (most significant digit first). Returns
// false on an empty field, a character outside the alphabet, or a value
// past 2^53.
bool decode_dictd_number(const std::string& field, std::uint64_t* value);

// Appends every entry of the index to `table`, headwords case-folded when
// `fold_case`; the .dict's text is held whole as the entries' source.
// Throws BuildError naming the file and line of an index line that is
// malformed or points outside the .dict, or a .dict that cannot be read.
void read_dictd(const std::string& index_path, const std::string& dict_path, EntryTable& table, bool fold_case,
                Progress& progress);
