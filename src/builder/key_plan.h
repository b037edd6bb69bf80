// From the lines and aliases read to what a dictionary stores:
//   entries  - one per input line, with its article: the lines of one
//              headword are entries of their own (a line repeating one of
//              them, text and all, is stored once);
//   keys     - every form of every headword and alias the options ask for;
//              a key several entries share shows the article of the entry
//              whose headword it is first, then the others' in input order;
//   records  - the article records, one per distinct combination of
//              article texts a key shows: byte-identical texts, and
//              identical combinations, are written once.
#pragma once

#include <cstdint>
#include <vector>

#include "inputs/entry.h"
#include "platform/progress.h"
#include "builder/radix_tree.h"
#include "builder/spill_file.h"

// An entry's article as a stretch of a record.
struct PlannedPiece {
  std::uint32_t record;
  std::uint32_t start;  // where the entry's article begins in the record's text
  std::uint32_t entry;

  bool operator==(const PlannedPiece& o) const { return record == o.record && start == o.start && entry == o.entry; }
};

struct KeyPlan {
  // Headwords (in byte order) and aliases.
  StringStore names;

  // Entries, numbered in headword byte order (those of one headword in
  // the order of their lines).
  std::vector<StringStore::Ref> entry_headword;
  std::vector<std::uint32_t> entry_rank;  // the entry's row: by its headword's first line, then its own
  std::vector<std::uint32_t> entry_article_length;
  std::vector<std::uint32_t> entry_alias_start;  // into alias_names; one more than there are entries
  std::vector<StringStore::Ref> alias_names;

  // Keys in byte order (unsigned), and the record each shows. The keys'
  // bytes are set aside at `key_bytes`, one stretch after another, as they
  // are made (keys.bytes is empty until they are read back).
  KeyList keys;
  std::vector<SpillMark> key_bytes;
  std::vector<std::uint32_t> key_record;

  // Records, each the articles of its contents joined by
  // ARTICLE_SEPARATOR. A record of one content bears that content's number
  // (single_used says which are written); records of several are numbered
  // from the number of contents on.
  std::vector<std::uint8_t> single_used;      // by content
  std::vector<std::uint32_t> multi_start;     // into multi_contents; one more than there are such records
  std::vector<std::uint32_t> multi_contents;
  std::vector<std::uint32_t> multi_length;
  // The records written, in the order they are written: by where their
  // first article was first read, so that writing reads each input once,
  // front to back.
  std::vector<std::uint32_t> record_order;

  // Every entry each record holds, without repeats: in the order the
  // records are written, each record's by start, then entry.
  std::vector<PlannedPiece> pieces;

  std::uint64_t repeated_lines = 0;  // lines giving their headword's text again: stored once
  std::uint64_t exact_only = 0;    // names not UTF-8: stored as they stand only

  std::size_t entries() const { return entry_headword.size(); }
  std::size_t key_count() const { return keys.size(); }
  std::size_t records() const { return record_order.size(); }
  // Record numbers run below this.
  std::size_t record_limit() const { return single_used.size() + multi_length.size(); }
  // The contents of record r, *count of them; a record of one content
  // gives `one`, set to it.
  const std::uint32_t* record_contents(std::uint32_t r, std::uint32_t* one, std::size_t* count) const;
};

// Separates the articles joined in one record.
constexpr char ARTICLE_SEPARATOR[] = "\n\n";
constexpr std::uint32_t ARTICLE_SEPARATOR_LENGTH = 2;

// Plans entries, keys and records for `key_forms` (a KeyForm bit set, not
// empty). The table's lines and names are released once grouped. Throws
// BuildError for an alias of a headword no input holds, or a record too
// long for the format. A name that is not UTF-8 keeps only its exact form;
// the readers refuse such names when the exact form is not stored.
KeyPlan plan_keys(InputTable& table, std::uint32_t key_forms, SpillFile& spill, Progress& progress);

// Text bytes of record r.
std::uint32_t record_length(const InputTable& table, const KeyPlan& plan, std::uint32_t r);
