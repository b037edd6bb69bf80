// The outcomes a lookup may have, checked against the same walk over the
// file's bytes by the library (which node decides, how many bytes matched,
// how many nodes were read) and against the article the file holds there.
#pragma once

#include <cstdint>
#include <string>

// The most index nodes a lookup of a key this long may read: one per byte
// consumed, plus runs of at most EMPTY_STEP_LIMIT empty labels before each.
std::int64_t node_read_bound(std::size_t key_length);

// Why a lookup of `key` in a file holding `file_bytes`, given as `path`,
// that printed `out` and ended with `status` (0, -2 or -4; a shell's 254
// and 252 are taken as -2 and -4) is not one of the documented outcomes;
// empty when it is.
std::string lookup_outcome_problem(const std::string& file_bytes, const std::string& key, const std::string& path,
                                   int status, const std::string& out);
