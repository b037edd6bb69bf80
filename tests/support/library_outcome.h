// What the lookup program prints for a key, worked out from the library's
// answers for the same file: the two readers must agree on every file,
// malformed ones included, down to the node, the counts and the offsets.
#pragma once

#include <string>

#include "lexitab.h"

// Why a lookup run for `key` on the file at `path` that printed `out` and
// ended with `status` (as the shell sees it) disagrees with the library,
// given the library's open of that file (open_status, and `dict` when it
// succeeded); empty when they agree. Diagnostics whose stream position
// only the stream knows ("Error reading: ...") are matched by their form.
std::string library_lookup_disagreement(lexitab_status open_status, const lexitab* dict, const std::string& key,
                                        const std::string& path, int status, const std::string& out);
