// What `lexitab match` and the DICT server's MATCH give for a word: the keys
// of a dictionary that match the word, or one of its forms, by one of
// dictd's strategies or within an edit distance.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lexitab.h"
#include "query/file_keys.h"
#include "query/query_forms.h"

// dictd's strategies, and fuzzy (lev at any distance, lexitab match's own).
enum class MatchKind { exact, prefix, nprefix, substring, suffix, re, regexp, soundex, lev, word, first, last, fuzzy };

struct MatchStrategy {
  const char* name;  // dictd's name: what lexitab match --strategy and the DICT server's MATCH take
  MatchKind kind;
  const char* description;  // dictd's words for it, as SHOW STRAT gives them
};

// dictd's strategies, in the order dictd lists them, then fuzzy.
extern const MatchStrategy MATCH_STRATEGIES[];
extern const std::size_t MATCH_STRATEGY_COUNT;

// The strategy of this name, in any case; null when there is none, or it
// is not built in (re, without RE2).
const MatchStrategy* find_match_strategy(std::string_view name);

// Whether a strategy reads the file's keys from a FileKeys rather than
// along paths of the tree.
bool match_needs_key_list(MatchKind kind);

struct MatchOptions {
  MatchKind kind = MatchKind::exact;
  int distance = 1;        // fuzzy: at most this many edits (0 to 2); lev is 1
  std::size_t limit = 0;   // at most this many keys; 0: no limit
  bool headwords = false;  // also find each key's headwords
  // The DICT server's: also find the names (headwords and aliases) stored
  // under each key, reading the names of at most `max_record_entries`
  // entries of one record (0: no limit), a key past that, or in a file
  // whose entry table cannot be used (`entry_table` false), naming itself.
  bool names = false;
  bool entry_table = true;
  std::size_t max_record_entries = 0;
  // The file's keys, for the strategies that need them (match_needs_key_list):
  // a server reads them once; null: they are read for this query.
  const FileKeys* key_list = nullptr;
};

struct Match {
  std::string key;
  KeyForm form;   // the form of the word that found it
  MatchKind kind;
  int distance;   // edits from that form: 0 for an exact match, -1 where no distance is counted
  std::vector<std::string> headwords;  // with MatchOptions::headwords: from the entry table (the key, without one)
  std::vector<std::string> names;      // with MatchOptions::names: headwords and aliases stored under the key
};

// Called for each key, in order; returns false to stop.
using MatchSink = std::function<bool(const Match&)>;

// The keys matching `word` as typed or in a form the file stores keys in
// (query_forms), each once. exact: the forms that are keys, in the order of
// the forms. prefix: keys beginning with a form, in byte order, streamed
// from one cursor per form. nprefix: as prefix, for a word "SKIP#COUNT#PREFIX"
// the COUNT keys after the first SKIP (a word without two '#' is a prefix).
// lev and fuzzy: keys within one edit (lev) or options.distance edits of a
// form, a swap of adjacent bytes counting as one, one key per word whatever
// its case and accents, closest first, then in byte order. The others
// search the key list, and give keys in byte order: substring (a form is
// part of the key), suffix (the key ends with a form), re and regexp (the
// word is a POSIX extended or basic regular expression, matched anywhere
// in the key, case ignored; see patterns.h for their bounds), soundex (the
// key's soundex code is the word's), word, first, last (a form is one of
// the key's words, its first, its last: words are runs of letters, digits
// and bytes beyond ASCII). LEXITAB_OK when a key was given,
// LEXITAB_NOT_FOUND when none, LEXITAB_STOPPED when the sink stopped; a
// fault met on the way (a damaged node, a failed read) is returned after
// the keys found elsewhere; LEXITAB_E_ARGUMENT for a pattern that does not
// compile; LEXITAB_E_SPACE when the file's keys pass KEY_LIST_BYTES_MAX and
// no key list was given.
lexitab_status match_word(const lexitab* dict, std::string_view word, const MatchOptions& options, KeyDeriver& deriver,
                          const MatchSink& sink, lexitab_fault* fault);

// The strategy's name: "exact", "prefix", "fuzzy", ...
const char* match_kind_name(MatchKind kind);
