// The text of a dictd dictionary: a plain .dict, or a dictzip .dict.dz
// (gzip-compatible), read whole.
#pragma once

#include <string>

// Reads the whole text; throws BuildError naming the file on failure.
std::string read_dict_text(const std::string& path);

// Whether this build reads compressed .dict.dz files (it needs zlib).
bool compressed_dict_available();
