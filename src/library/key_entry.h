// Whether a node met by a search is the entry of its path, as lexitab_get
// would find it, and reading its article for the caller.
#pragma once

#include <cstddef>

#include "library/tree_stack.h"

// For the top frame, which has an article: *is_key says whether the lookup
// of the frame's path ends exactly at this node (decided by labels on plain
// paths, else by the lookup's walk), and then *entry is filled. A walk that
// cannot end at the node makes *is_key false, except that running out of
// memory or of the search's budget is returned.
lexitab_status top_entry(TreeStack* stack, lexitab_entry* entry, bool* is_key, lexitab_fault* fault);

// Reads and checks the entry's article record, its text into *buffer
// (grown from malloc as needed) with a NUL after it.
lexitab_status read_text_into(const lexitab* dict, const lexitab_entry& entry, char** buffer, std::size_t* capacity,
                              std::size_t* length, lexitab_fault* fault);

// Faults after which a search cannot go on.
inline bool search_cannot_go_on(lexitab_status status) {
  return status == LEXITAB_E_NOMEM || status == LEXITAB_E_WALK_BUDGET || status == LEXITAB_E_ORDER;
}
