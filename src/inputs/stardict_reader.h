// Entries and synonyms of a StarDict dictionary, given by its .ifo: the
// .idx (or .idx.gz) lists headwords with where their data lies in the
// .dict (or .dict.dz); the optional .syn (or .syn.dz) lists further words,
// each naming an .idx entry by its number. The files are checked against
// the .ifo and each other before the first entry is handed on; an entry's
// fields are decoded, and checked, as it is handed on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "inputs/stardict_article.h"
#include "inputs/stardict_ifo.h"

// The files of one dictionary. The plain file is taken when it exists,
// else the compressed one (gzip; a .dict.dz is dictzip, which gzip reads).
struct StardictFiles {
  std::string ifo;
  std::string idx;
  std::string dict;
  std::string syn;  // empty: the dictionary has no synonyms
};

// The files beside `ifo_path` ("X.ifo" gives "X.idx" or "X.idx.gz", and so
// on), each empty when neither form is there.
StardictFiles stardict_files_beside(const std::string& ifo_path);

// The same; throws BuildError when there is no .idx or no .dict.
StardictFiles find_stardict_files(const std::string& ifo_path);

struct StardictEntry {
  std::string_view headword;   // bytes as in the .idx
  std::string_view article;    // text fields, joined; valid until the callback returns; empty
                               // when same_data_as is an earlier entry (not decoded again)
  std::uint32_t number;        // its place in the .idx from 0, by which synonyms name it
  std::uint64_t idx_position;  // byte offset of the entry in the .idx (uncompressed)
  std::uint64_t data_offset;   // where its data lies in the .dict (uncompressed)
  std::uint32_t data_size;
  // The first entry whose data lies at the same place and size: `number`
  // itself, or an earlier entry, whose article this one's is (data shorter
  // than SpanMemo::MIN_LENGTH is decoded again, and is its own).
  std::uint32_t same_data_as;
};

struct StardictSynonym {
  std::string_view word;       // bytes as in the .syn
  std::uint32_t entry;         // the number of the entry whose article it shares
  std::uint64_t syn_position;  // byte offset of the synonym in the .syn (uncompressed)
};

struct StardictCounts {
  std::uint64_t entries = 0;
  std::uint64_t synonyms = 0;
  std::uint64_t text_fields = 0;
  std::uint64_t binary_fields = 0;         // left out of the articles
  std::uint64_t entries_without_text = 0;  // articles left empty: no text field, or only empty ones
};

// What a read leaves: the dictionary's description, its counts, and the
// .dict as far as the entries' data reaches, so that an article can be
// decoded again from its data's place (stardict_article) instead of being
// held.
struct StardictBook {
  StardictFiles files;
  StardictInfo info;
  ArticleFormat format;
  StardictCounts counts;
  std::string dict;
};

using StardictEntrySink = std::function<void(const StardictEntry&)>;
using StardictSynonymSink = std::function<void(const StardictSynonym&)>;

// Reads the dictionary whose .ifo is `ifo_path`: hands every .idx entry to
// `on_entry` in file order, then every .syn word to `on_synonym` in file
// order (either sink may be empty). Data that many entries share (the same
// place and size) is decoded, checked and counted once, so that the work
// follows the .dict and the .idx, not their product.
//
// Throws BuildError "file:position: reason" and hands on nothing more when
// the input is not sound: a .ifo fault (see parse_stardict_ifo), an
// idxfilesize, wordcount or synwordcount that the files contradict, an
// .idx or .syn that ends inside an entry, data past the end of the .dict,
// a synonym naming an entry the .idx lacks or longer than 64 KiB, an
// entry's malformed fields, or a file that cannot be read (one that is not
// a regular file, a compressed one in a build without zlib). Positions in
// the .ifo are line numbers; in the .idx, .syn and .dict byte offsets
// (after decompression), and entries and synonyms are named by their
// number from 0.
//
// Each file is read no further than needed: the .idx to idxfilesize (one
// that holds more is refused at that point), the .dict kept as far as the
// entries' data reaches (read on, and dropped, to check a compressed one
// whole), the .syn to one word more than synwordcount.
StardictBook read_stardict(const std::string& ifo_path, MarkupMode markup, const StardictEntrySink& on_entry,
                           const StardictSynonymSink& on_synonym);

// Appends to *out the article of the data at `data_offset`/`data_size` in
// book.dict, as read_stardict handed it on. REQUIRES: the place is one
// read_stardict handed on for this book.
void stardict_article(const StardictBook& book, std::uint64_t data_offset, std::uint32_t data_size,
                      std::string* out);
