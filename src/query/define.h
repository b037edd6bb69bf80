// What `lexitab define` and the DICT server's DEFINE give for a word: every
// entry of a dictionary found under the word or one of its forms, each
// entry once, with its own headword and article.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lexitab.h"
#include "query/query_forms.h"

struct EntryDefinition {
  std::string key;       // the key it was found under: one of the word's forms
  KeyForm form;          // which form of the word that key is
  std::string headword;  // the entry's headword (from the entry table; the key in a file without one)
  std::vector<std::string> aliases;
  std::string article;   // the entry's own article; in a file without an entry table, what the key shows
  std::string root;      // not empty: found as this root of the word, which nothing else found
  std::int64_t text_offset = 0;  // where the article lies in the file (lexitab_read_bytes reads it)
  std::size_t text_length = 0;   // and its length
};

// Looks `word` up as typed, then in each form the file stores keys in
// (query_forms), and gives the entries each key's article holds, in the
// order they stand in it (the key's own headword's entry first), leaving out
// entries given already: 'Apple' gives the company under 'Apple', then the
// fruit under 'apple' (whose article holds both). An entry whose article is
// byte for byte one given already is not given again: its headword joins
// that one's aliases. A file without an entry
// table gives what each key shows, under the key, each article record once.
// LEXITAB_OK when something was found, LEXITAB_NOT_FOUND when nothing was,
// or the fault that stopped it (a read, a damaged tree or entry table).
//
// A server passes what it knows of the file at start: `entry_table` false
// when the table cannot be used (each key then shows its whole record), and
// a bound on the entries of one record whose names a request reads
// (key_entries), and reads the articles itself as it sends them
// (read_articles false: `article` is left empty, text_offset and
// text_length say where it lies).
//
// With `stemmers`, a word that finds nothing is stemmed in the language the
// file's header names, and each root is looked up as the word was (its
// definitions say which root).
struct DefineOptions {
  bool entry_table = true;
  std::size_t max_record_entries = 0;  // 0: no limit
  bool read_articles = true;
  class Stemmers* stemmers = nullptr;
};

lexitab_status define_word(const lexitab* dict, std::string_view word, KeyDeriver& deriver,
                           std::vector<EntryDefinition>* definitions, lexitab_fault* fault,
                           const DefineOptions& options = {});
