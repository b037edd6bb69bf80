// What the inputs hold, as read: every line's headword and which distinct
// article text it gives, alias lines, and where each distinct text first
// lies. Only names (headwords, aliases, keys) are held in memory; an
// article stays where it lies in its input (a TSV file, or a dictd text or
// StarDict .dict held whole) and is read again when the dictionary is
// written, so that a build needs memory for its names and offsets, not its
// articles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/open_inputs.h"

// Input that cannot be turned into a dictionary: the message names the
// file, the line where there is one, and the reason. Nothing is written.
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline std::string where(const std::string& file, std::uint64_t line) {
  return file + ":" + std::to_string(line) + ": ";
}

// Names packed into large blocks, each with its length in front, so that a
// reference below 2^31 stands for a name and no name costs an allocation.
class StringStore {
 public:
  using Ref = std::uint32_t;
  // Throws BuildError when the store passes 2 GiB.
  Ref add(std::string_view text);
  std::string_view get(Ref ref) const {
    const auto* at = reinterpret_cast<const unsigned char*>(blocks_[ref >> OFFSET_BITS].get() + (ref & (BLOCK - 1)));
    std::size_t length = *at++;
    if (length & 0x80) {  // a longer name: seven bits a byte, low bits first
      length &= 0x7F;
      int shift = 7;
      do {
        length |= static_cast<std::size_t>(*at & 0x7F) << shift;
        shift += 7;
      } while (*at++ & 0x80);
    }
    return {reinterpret_cast<const char*>(at), length};
  }
  // Starts fetching a name from memory, for a get() soon after.
  void prefetch(Ref ref) const { __builtin_prefetch(blocks_[ref >> OFFSET_BITS].get() + (ref & (BLOCK - 1))); }
  // The first 8 bytes of a name as a big-endian number (zeros after its
  // end): comparing two prefixes orders the names as their bytes would,
  // unless the prefixes are equal.
  static std::uint64_t prefix(std::string_view text);

 private:
  friend class SpillFile;
  static constexpr int OFFSET_BITS = 20;
  static constexpr std::size_t BLOCK = std::size_t{1} << OFFSET_BITS;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::size_t> sizes_;  // of each block
  std::size_t used_ = BLOCK;  // in the last block
};

// One input line that gives an entry: a TSV line, a dictd index line or a
// StarDict .idx entry.
struct InputLine {
  StringStore::Ref headword;
  std::uint32_t content;  // index into InputTable::contents
};

// Where the first copy of one distinct article text lies in its source.
// (Its length once unescaped is kept apart, in InputTable::article_lengths:
// it is needed while the positions are set aside.)
struct Content {
  std::uint64_t at;            // in its source: the TSV field, the dictd text, a StarDict entry's data
  std::uint32_t field_length;  // bytes at `at` (escaped, for TSV; typed fields, for StarDict)
};

// An alias line: `alias` is one more key of the entry whose headword is
// `target` (a TSV alias line, a StarDict synonym).
struct AliasLine {
  StringStore::Ref alias;
  StringStore::Ref target;
  std::uint32_t source;
  std::uint64_t line;  // for messages: a TSV line number
};

// Where articles are read from when the dictionary is written.
// Appends the article of a content to the string, made anew from what a
// reader holds rather than copied (StarDict: fields decoded, markup
// rendered).
using ArticleDecoder = std::function<void(const Content&, std::string&)>;

struct Source {
  std::string name;
  bool escaped = false;           // TSV: fields hold escapes
  std::uint32_t file = OpenInputs::NONE;  // TSV: its file in InputTable::files (or the copies)
  std::string text;               // dictd: the text, as far as the index reaches
  std::uint32_t first_content = 0;  // contents first found in this source start here
  ArticleDecoder decode;          // StarDict: makes each article anew; empty elsewhere
};

// What readers read besides entries and aliases, or left out, for the
// build's summary.
struct ReadCounts {
  std::uint64_t stardict_inputs = 0;
  std::uint64_t synonyms = 0;              // .syn words, each an alias line
  std::uint64_t binary_fields = 0;         // left out of articles
  std::uint64_t entries_without_text = 0;  // entries whose article is empty since nothing of it is text
  std::uint64_t mdict_inputs = 0;
  std::uint64_t links = 0;           // MDict @@@LINK= redirects, each an alias line
  std::uint64_t broken_links = 0;    // redirects left out: they name no entry of their file
  std::uint64_t resource_files = 0;  // .mdd files beside an .mdx, left out
  std::uint64_t resources = 0;       // the resources they declare
  std::uint64_t dsl_inputs = 0;
  std::uint64_t dsl_subentries = 0;  // `@` subentries, each an entry
  std::uint64_t media_skipped = 0;   // DSL [s] sound and picture references left out of articles
};

// Finds article texts read before: by hash, then by comparing bytes.
class ContentIndex {
 public:
  static constexpr std::uint32_t NONE = UINT32_MAX;
  // The content with this hash for which same(content) holds, or NONE.
  template <class Same>
  std::uint32_t find(std::uint64_t hash, Same same) const {
    if (slots_.empty()) return NONE;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
      std::uint32_t c = slots_[i] - 1;
      if (hashes_[c] == hash && same(c)) return c;
    }
    return NONE;
  }
  // Starts fetching the slot where a probe for this hash begins, for a
  // find() soon after.
  void prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  // Records that content `c` (the next index) has this hash.
  void add(std::uint64_t hash, std::uint32_t c);
  // Makes room for `n` contents in all, so that adding them moves nothing.
  void reserve(std::size_t n);
  // Frees the index once reading is done.
  void clear();

 private:
  void place(std::uint32_t c);
  std::vector<std::uint64_t> hashes_;  // by content
  std::vector<std::uint32_t> slots_;   // content + 1; 0: empty
};

// Stretches of one source already read, by place (offset and length),
// each with a number its reader gave it (a content, say): a stretch that
// many lines name is then read, hashed and compared once, not once a line.
// Short stretches are not remembered: reading one again costs less than
// remembering it (most articles are short), and still a bounded amount a
// line.
class SpanMemo {
 public:
  static constexpr std::uint32_t NONE = UINT32_MAX;
  static constexpr std::uint32_t MIN_LENGTH = 256;  // bytes of the shortest stretch remembered
  // The number given to the stretch at `at` of `length` bytes, or NONE.
  std::uint32_t find(std::uint64_t at, std::uint32_t length) const {
    if (length < MIN_LENGTH || spans_.empty()) return NONE;
    return value(index_.find(hash(at, length), [&](std::uint32_t k) {
      return spans_[k].at == at && spans_[k].length == length;
    }));
  }
  // Records the number of a stretch find() does not know (a short one is
  // not recorded).
  void add(std::uint64_t at, std::uint32_t length, std::uint32_t number);

 private:
  struct Span {
    std::uint64_t at;
    std::uint32_t length;
    std::uint32_t number;
  };
  static std::uint64_t hash(std::uint64_t at, std::uint32_t length);
  std::uint32_t value(std::uint32_t k) const { return k == ContentIndex::NONE ? NONE : spans_[k].number; }
  std::vector<Span> spans_;
  ContentIndex index_;  // of spans_, by hash of the place
};

struct InputTable {
  StringStore strings;
  std::vector<InputLine> lines;  // in input order
  std::vector<Content> contents;
  std::vector<std::uint32_t> article_lengths;  // by content
  std::vector<AliasLine> aliases;
  std::vector<Source> sources;
  // The files TSV sources are read from; reading them moves no state a
  // caller sees, so it may be done through a const table.
  mutable OpenInputs files;
  ContentIndex index;
  // The first input's own name and description that has them: a dictd
  // dictionary's 00-database-short and 00-database-info entries, a StarDict
  // .ifo's bookname and the rest.
  std::string name, description;
  // The first input's own language of its headwords (StarDict lang=), a
  // language tag as it gave it; "" when none said.
  std::string language;
  ReadCounts counts;

  // The source that holds content `c`.
  std::uint32_t source_of(std::uint32_t c) const;
  // Makes room for about `n` more lines and contents, so that reading them
  // seldom moves what was read (a guess: more or fewer may come).
  void expect(std::size_t n);
  // The content index for an article with this hash, lying at `content`
  // and `length` bytes long once unescaped: a new one unless `same` finds
  // it among those read before.
  template <class Same>
  std::uint32_t content_for(std::uint64_t hash, const Content& content, std::uint32_t length, Same same) {
    std::uint32_t c = index.find(hash, same);
    if (c != ContentIndex::NONE) return c;
    if (contents.size() >= ContentIndex::NONE) throw BuildError("more than 4294967294 distinct articles");
    c = static_cast<std::uint32_t>(contents.size());
    contents.push_back(content);
    article_lengths.push_back(length);
    index.add(hash, c);
    return c;
  }
};

// The hash under which article texts are compared.
std::uint64_t article_hash(const void* bytes, std::size_t n);
