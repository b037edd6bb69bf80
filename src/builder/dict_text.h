// The text of a dictd dictionary: a plain .dict, or a dictzip .dict.dz
// (gzip-compatible), read whole.
#pragma once

#include <cstdint>
#include <string>

// Reads the whole text; throws BuildError naming the file on failure.
// When `max_expansion` is not 0, a compressed file whose text passes both
// `max_expansion` times the file's size and `allowance` bytes is refused
// (a decompression bomb) before more of it is held.
std::string read_dict_text(const std::string& path, std::uint64_t max_expansion = 0, std::uint64_t allowance = 0);

// Whether this build reads compressed .dict.dz files (it needs zlib).
bool compressed_dict_available();
