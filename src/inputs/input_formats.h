// The input formats lexitab build reads, in one table: each format's name,
// the file-name rule that picks it, a line of usage text, and its reader.
// `--format`, the choice by file name and the usage text all come from the
// table, so that a further format is a reader of its own and one more row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/entry.h"
#include "platform/progress.h"
#include "inputs/stardict_article.h"

// What a reader is told besides its input's name. Each reader takes what
// concerns it and leaves the rest.
struct ReadSettings {
  bool names_must_be_utf8 = false;        // refuse names that are not UTF-8 (no exact keys)
  std::string dict_text;                  // dictd: the text of a single index; empty: beside it
  MarkupMode markup = MarkupMode::render;  // StarDict, MDict: how markup is stored
  std::string encoding;                   // DSL without a byte order mark; empty: UTF-16 or UTF-8 as it looks
  std::string pyglossary_format;          // through pyglossary: its read format; empty: pyglossary's choice by name
};

// Appends what one input holds to `table`: its lines (entries), alias lines
// (aliases, synonyms), a source its articles are read again from, the name
// and description it gives (unless an earlier input gave them), and the
// counts of what it left out. Throws BuildError naming the file, the place
// and the reason.
using ReadInput = void (*)(const std::string& path, const ReadSettings& settings, InputTable& table,
                           Progress& progress);

// The files reading one input opens, by the names it opens them ("-" is
// /dev/stdin); a name that does not exist is the reader's to report. The
// build refuses an output that is any of them.
using ListInputFiles = std::vector<std::string> (*)(const std::string& path, const ReadSettings& settings);

struct InputFormat {
  const char* name;    // as --format takes it
  const char* title;   // as messages name it ("read as TSV")
  const char* suffix;  // names ending so (and longer) are read in it, suffixes apart by '|'; "": every
                       // name no other row takes
  const char* usage;   // what an input is, for usage text; lines apart by '\n', unindented
  ReadInput read;
  ListInputFiles files;
};

// Every format, in the order usage text lists them.
std::span<const InputFormat> input_formats();

// The format called `name`, or nullptr.
const InputFormat* find_input_format(std::string_view name);

// The format an input's name picks: the row whose suffix the name ends in,
// else the row whose suffix is empty.
const InputFormat& input_format_for_name(std::string_view path);

// When `path` names a part of a dictionary that is read through another of
// its files (a dictd text, a StarDict .idx, .dict or .syn), what to give
// instead: "the text of the dictd dictionary X.index: give the index".
// Empty for any other name.
std::string part_of_a_dictionary(const std::string& path);

// The formats' names for a message: "tsv, dictd or stardict".
std::string input_format_names();

// The file-name rule of a format for usage text: "names ending in .dsl or
// .dsl.dz", or "any other name".
std::string input_format_rule(const InputFormat& format);
