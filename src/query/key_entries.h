// The entries a key stands for. A key's article record holds the articles
// of the entries stored under that key, but the same record also serves
// entries whose articles are merely the same text: the entries of a key
// are those of its record that have the key among the forms of their names.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "keys/case_fold.h"
#include "lexitab.h"

// Whether a file storing the key forms `key_forms` holds `name` (a
// headword or an alias) under `key`: in each form it stores, except that a
// name that is not UTF-8 is stored as it stands. A build without ICU
// cannot tell for UTF-8 names beyond ASCII when the file stores derived
// forms, and says yes.
bool name_has_key(std::string_view name, std::string_view key, std::uint32_t key_forms, KeyDeriver& deriver);

// Whether an entry with these names (the entry table's: the headword, then
// for each alias a NUL and the alias) is stored under `key` in a file
// storing the key forms `key_forms` (name_has_key of any of them).
bool entry_has_key(const unsigned char* names, std::size_t names_length, std::string_view key,
                   std::uint32_t key_forms, KeyDeriver& deriver);

// Calls `take` for each entry of the key's record (at article_offset) that
// is stored under `key`, in the order the record holds them; `take` returns
// false to stop. LEXITAB_NOT_FOUND when none is, or when the record holds
// more than `max_record_entries` entries (0: no limit; a server's bound on
// the names one request reads, for a record that byte-identical articles
// of many entries share); the library's status otherwise
// (LEXITAB_E_NO_DESCRIPTION for a file without an entry table).
lexitab_status key_entries(const lexitab* dict, std::string_view key, std::int32_t article_offset,
                           std::uint32_t key_forms, KeyDeriver& deriver,
                           const std::function<bool(const lexitab_headword&)>& take, lexitab_fault* fault,
                           std::size_t max_record_entries = 0);
