// The entries a key stands for. A key's article record holds the articles
// of the entries stored under that key, but the same record also serves
// entries whose articles are merely the same text: the entries of a key
// are those of its record that have the key among the forms of their names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "keys/case_fold.h"
#include "lexitab.h"

// The keys a file storing the key forms `key_forms` holds `name` (a
// headword or an alias) under, each once, into *keys: in each form it
// stores, except that a name that is not UTF-8 is stored as it stands.
// False, with *keys empty, when this build cannot tell: a UTF-8 name
// beyond ASCII, in a file storing derived forms, in a build without ICU;
// such a name may be stored under any key.
bool name_keys(std::string_view name, std::uint32_t key_forms, KeyDeriver& deriver, std::vector<std::string>* keys);

// Whether a file storing the key forms `key_forms` holds `name` under
// `key` (name_keys; a name this build cannot tell about says yes).
bool name_has_key(std::string_view name, std::string_view key, std::uint32_t key_forms, KeyDeriver& deriver);

// An entry stored under a key, as KeyEntries gives it. The views stay
// valid while the KeyEntries that gave it lives.
struct KeyEntry {
  std::uint32_t entry;  // its row in the entry table
  std::string_view headword;
  const std::vector<std::string_view>* aliases;
  std::vector<std::string_view> names;  // those of its names stored under the key, headword first
  std::int64_t text_offset;             // its own article, in the key's record
  std::uint32_t text_length;
};

// The entries of the keys one query meets: a define, a match, one request
// of a server. Each record's list of entries is read once, and each
// entry's names are read and put in key form once, however many keys and
// records lead to them, into one index by key: a key then costs a look-up,
// not a pass over the names of its record's entries (an entry of 200,000
// aliases was read and folded again for each of its keys). The names read
// stay within the length of the entry table: lexitab build writes each
// entry's names once, in a stretch of their own, so entries whose names
// add up to more share bytes and the table is damaged (LEXITAB_E_ENTRY_TABLE
// at the row that passes it), whatever their rows say.
class KeyEntries {
 public:
  // A record holding more than `max_record_entries` entries (0: no limit)
  // has none given and no names read: a server's bound for a record that
  // byte-identical articles of many entries share.
  KeyEntries(const lexitab* dict, std::uint32_t key_forms, KeyDeriver& deriver, std::size_t max_record_entries = 0);
  KeyEntries(const KeyEntries&) = delete;
  KeyEntries& operator=(const KeyEntries&) = delete;

  // Calls `take` for each entry of the key's record (at article_offset)
  // that is stored under `key`, in the order the record holds them;
  // `take` returns false to stop. LEXITAB_NOT_FOUND when none is, or when
  // the record holds more than the bound; the library's status otherwise
  // (LEXITAB_E_NO_DESCRIPTION for a file without an entry table), after
  // the entries read before the fault; LEXITAB_E_ENTRY_TABLE also when the
  // names read so far pass the table's length.
  lexitab_status find(std::string_view key, std::int32_t article_offset,
                      const std::function<bool(const KeyEntry&)>& take, lexitab_fault* fault);

 private:
  struct Entry {
    std::uint32_t row;
    std::string names;  // as the table holds them
    std::string_view headword;
    std::vector<std::string_view> aliases;
    std::vector<std::uint32_t> any_key;  // names that may be under any key (0: the headword, i: alias i - 1)
  };
  struct Piece {
    std::uint32_t slot;  // in entries_
    std::int64_t text_offset;
    std::uint32_t text_length;
  };
  struct Record {
    std::vector<Piece> pieces;                                 // read before any fault
    std::unordered_multimap<std::uint32_t, std::uint32_t> at;  // slot to where it stands in pieces
    std::vector<std::uint32_t> any_key_pieces;                 // pieces of entries with names under any key
    lexitab_status status = LEXITAB_OK;
    lexitab_fault fault{};
  };
  struct NameRef {
    std::uint32_t slot;
    std::uint32_t name;
  };

  const Record& record(std::int32_t article_offset);
  lexitab_status load_entry(const lexitab_headword& h, std::uint32_t* slot, lexitab_fault* fault);
  std::string_view name(const Entry& e, std::uint32_t i) const { return i == 0 ? e.headword : e.aliases[i - 1]; }

  const lexitab* dict_;
  std::uint32_t key_forms_;
  KeyDeriver& deriver_;
  std::size_t max_record_entries_;
  std::int64_t table_offset_ = -1;
  std::int64_t names_left_ = 0;  // bytes of names the table can still hold
  std::unordered_map<std::int32_t, Record> records_;
  std::unordered_map<std::uint32_t, std::uint32_t> slots_;  // row to slot
  std::deque<Entry> entries_;
  std::unordered_multimap<std::size_t, NameRef> by_key_;  // a hash of each key a name is stored under
};
