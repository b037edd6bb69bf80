// The child label matcher: which child of a node the search string
// continues into, and how many bytes that step consumes.
#pragma once

#include <cstdint>

#include "dictfile/format.h"

// Tries the node's labels in stored order against `rest` (rest_length
// bytes, compared as unsigned bytes for equality). A label fits when it is
// used up while every byte so far agreed, or when `rest` is used up inside
// it; the first that fits wins. Returns that child's index and writes the
// bytes consumed to *matched_length, or returns -1 and leaves it untouched.
// Only the label bytes the node's load wrote are looked at: labels missing
// from the area do not fit, and a last label without its NUL ends at the end
// of the area.
std::int32_t find_child(const IndexNode* node, const unsigned char* rest, std::int32_t rest_length,
                        std::int32_t* matched_length);

// The same choice over a label area given directly (area_length bytes at
// `labels`, child_count labels expected), so that tools reading a file image
// decide exactly as the lookup does. A negative area holds no labels.
std::int32_t find_label(const unsigned char* labels, int area_length, int child_count,
                        const unsigned char* rest, std::int32_t rest_length, std::int32_t* matched_length);
