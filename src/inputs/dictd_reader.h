// Entries from a dictd dictionary: a .index file of
// `headword<TAB>offset<TAB>length` (numbers in dictd's base64) and the
// .dict text it points into, plain or dictzip-compressed (.dict.dz).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/entry.h"
#include "platform/progress.h"

// The .dict beside an index: "X.index" gives "X.dict.dz" when that exists,
// else "X.dict".
std::string dict_path_for_index(const std::string& index_path);

// Decodes one dictd base64 number (most significant digit first). Returns
// false on an empty field, a character outside the alphabet, or a value
// past 2^53.
bool decode_dictd_number(const std::string& field, std::uint64_t* value);

// Appends every line of the index to `table`; the .dict's text, as far as
// the lines reach into it, is held as their source (the rest is read only
// to check a compressed text whole). Index lines that point at the same
// text (or at the same bytes) give one content. The texts of
// 00-database-short and 00-database-info (or 00databaseshort,
// 00databaseinfo), without their heading line, become the table's name and
// description unless an earlier input gave them. Throws BuildError naming
// the file and line of an index line that is malformed or points outside
// the .dict, of a headword that is not UTF-8 when `names_must_be_utf8`, or
// an index or .dict that cannot be read or is not a regular file.
// With `text_named` (the text given by --dict rather than found beside the
// index), a text whose entries do not hold their headwords where the index
// says is refused as another dictionary's.
void read_dictd(const std::string& index_path, const std::string& dict_path, InputTable& table,
                bool names_must_be_utf8, Progress& progress, bool text_named = false);

// The text of a dictd 00-database-* entry without its heading line (the
// entry's own name, as dictfmt writes it), blank lines and surrounding
// spaces trimmed; when `one_line`, its lines joined by single spaces.
std::string dictd_info_text(std::string_view article, std::string_view heading, bool one_line);
