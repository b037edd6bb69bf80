// The forms a word is looked up in, and whether a name is stored under a
// key, given the key forms a dictionary's header says it stores. Both
// follow the builder's rule for the keys of a name: each form the file
// stores, except that a name that is not UTF-8 is stored as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder/case_fold.h"

// The word as typed, then its case-folded and its unaccented form when the
// file stores keys of those forms, without repeats. A word that is not
// UTF-8, or a build without ICU, gives the typed form alone.
std::vector<std::string> query_forms(std::string_view word, std::uint32_t key_forms, KeyDeriver& deriver);

// Whether a file storing `key_forms` holds `name` (a headword or alias)
// under `key`.
bool name_has_key(std::string_view name, std::string_view key, std::uint32_t key_forms, KeyDeriver& deriver);
