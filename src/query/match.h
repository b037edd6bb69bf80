// What `lexitab match` and the DICT server's MATCH give for a word: the keys
// of a dictionary that match the word, or one of its forms, exactly, by
// prefix, or within an edit distance.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lexitab.h"
#include "query/query_forms.h"

enum class MatchKind { exact, prefix, fuzzy };

struct MatchOptions {
  MatchKind kind = MatchKind::exact;
  int distance = 1;        // fuzzy: at most this many edits (0 to 2)
  std::size_t limit = 0;   // at most this many keys; 0: no limit
  bool headwords = false;  // also find each key's headwords
};

struct Match {
  std::string key;
  KeyForm form;   // the form of the word that found it
  MatchKind kind;
  int distance;   // edits from that form: 0 for an exact match, -1 for a prefix match
  std::vector<std::string> headwords;  // with MatchOptions::headwords: from the entry table (the key, without one)
};

// Called for each key, in order; returns false to stop.
using MatchSink = std::function<bool(const Match&)>;

// The keys matching `word` as typed or in a form the file stores keys in
// (query_forms), each once: exact matches in the order of the forms; prefix
// matches in byte order, streamed from one cursor per form; fuzzy matches
// closest first, by the edit distance from the nearest form, then in byte
// order. LEXITAB_OK when a key was given, LEXITAB_NOT_FOUND when none,
// LEXITAB_STOPPED when the sink stopped; a fault met on the way (a damaged
// node, a failed read) is returned after the keys found elsewhere.
lexitab_status match_word(const lexitab* dict, std::string_view word, const MatchOptions& options, KeyDeriver& deriver,
                          const MatchSink& sink, lexitab_fault* fault);

// "exact", "prefix" or "fuzzy".
const char* match_kind_name(MatchKind kind);
