// The lookup's walk over a handle: the same label choice (find_label) and
// the same bounds (walk_step.h) as the lookup program, step for step.
#pragma once

#include <cstdint>

#include "library/node_reader.h"

// Walks for `key` (key_length bytes, at most 2^31 - 1) through `reader`.
lexitab_status walk_key(NodeReader* reader, const unsigned char* key, std::int32_t key_length,
                        lexitab_walk_result* result, lexitab_fault* fault);

// Whether the walk's node is the entry of exactly this key.
inline bool walk_is_exact(const lexitab_walk_result& walk, std::int32_t key_length) {
  return walk.matched == key_length && !walk.inside_label;
}

// Reads and checks the length of the article record at `offset` (not 0).
lexitab_status article_record_length(const lexitab* dict, std::int32_t offset, std::int32_t* length,
                                     lexitab_fault* fault);

// Reads the text of a checked record into `out` (length bytes).
lexitab_status read_article_text(const lexitab* dict, std::int32_t offset, std::int32_t length, void* out,
                                 lexitab_fault* fault);
