// `lexitab build`: entries from inputs in any of the formats of
// input_formats.h into one lexitab file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/dict_layout.h"
#include "inputs/input_formats.h"

struct BuildOptions {
  std::vector<std::string> inputs;  // TSV files ("-": standard input), dictd .index files, StarDict .ifo files
  std::string output;
  const InputFormat* format = nullptr;  // every input read so; nullptr: as its name says
  std::string dict_text;  // the .dict for a single dictd input; empty: found beside the index
  MarkupMode markup = MarkupMode::render;  // StarDict fields: markup rendered or kept
  std::string encoding;                    // DSL without a byte order mark; empty: as it looks
  std::string pyglossary_format;           // through pyglossary: its read format; empty: by the name
  std::uint32_t key_forms = 0;  // a KeyForm bit set; 0: default_key_forms()
  bool progress = true;
  NodeLayout layout = NodeLayout::pages;
  std::string name;         // empty: the first input's own (dictd 00-database-short, StarDict bookname)
  std::string description;  // empty: the first input's own (dictd 00-database-info, the .ifo's)
  std::string tool = "lexitab";  // the writer named in the header
  // The headwords' language (a BCP 47 tag): their inflected forms are
  // stored as keys, and the header names it. Empty: the first input's own,
  // if it says (StarDict lang=), when its forms can be had; "none": no
  // language even then.
  std::string language;
  // Also write the key list (key_list.h) after the entry table, and
  // describe it in a header of version 3, so that the match strategies
  // read the keys from the file instead of holding them.
  bool key_list = false;
};

struct BuildSummary {
  std::uint64_t entries = 0;   // entries written: one per line
  std::uint64_t repeated = 0;  // lines giving their headword's text again, stored once
  std::uint64_t keys = 0;
  std::uint64_t records = 0;  // article records written
  std::uint64_t nodes = 0;
  std::uint64_t exact_only = 0;  // names not UTF-8, stored as they stand only
  ReadCounts read;               // synonyms, fields left out (StarDict inputs)
  std::uint32_t key_forms = 0;
  std::int64_t file_size = 0;
  std::string language;             // as the header names it; "": none
  std::uint64_t inflected = 0;      // (form, entry) pairs added as keys
  std::string no_forms;             // why an input's own language gave no forms
};

// Reads every input, plans keys and records, builds the tree and writes
// the output atomically. Throws BuildError with a message for the user;
// nothing is written then.
BuildSummary build_dictionary(const BuildOptions& options);

// What the header's writer text ends with when StarDict input was read in
// raw mode: its articles are the entries' data as the .dict holds it.
constexpr char RAW_STARDICT_MARK[] = " (raw StarDict)";

// Whether a file whose header names `tool` as its writer holds StarDict
// data raw, as `lexitab sdcv` reads it.
bool holds_raw_stardict(const char* tool);

// The format an input is read in: the options' format, or the one its
// name picks (input_format_for_name).
const InputFormat& input_format(const BuildOptions& options, const std::string& input);

// The key forms a build stores unless told: every form where ICU is built
// in, the exact form alone where it is not.
std::uint32_t default_key_forms();

// Reads a comma-separated list of form names (exact, folded, unaccented, letters)
// into a KeyForm bit set; false with *error set on an unknown or empty list.
bool parse_key_forms(const std::string& text, std::uint32_t* forms, std::string* error);

// The names of the forms in a bit set, comma-separated.
std::string key_forms_text(std::uint32_t forms);
