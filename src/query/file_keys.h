// Every key of a dictionary in memory, for the strategies the radix tree
// does not answer along a path (substring, suffix, regular expressions,
// soundex, words within keys): read once, then searched by each query
// without a node read. The keys lie in byte order, each with its article
// record; beside them, their order by reversed bytes (a suffix is then a
// range found by binary search) and each key's soundex code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexitab.h"

// The most bytes a key list takes of a file: keys and their four words of
// index, 16 bytes a key besides its own (gcide: 332,123 keys, 8.7 MB).
constexpr std::size_t KEY_LIST_BYTES_MAX = 64u << 20;

class FileKeys {
 public:
  // Reads every key of `dict` with one cursor. LEXITAB_E_SPACE, with no
  // list, when the list would pass `max_bytes`; the cursor's fault when it
  // meets one (the keys of a damaged file are not listed in part).
  static lexitab_status read(const lexitab* dict, std::size_t max_bytes, std::unique_ptr<const FileKeys>* list,
                             lexitab_fault* fault);

  std::size_t size() const { return record_.size(); }
  std::string_view key(std::size_t i) const {
    return std::string_view(bytes_).substr(start_[i], start_[i + 1] - start_[i]);
  }
  std::int32_t record(std::size_t i) const { return record_[i]; }
  std::uint32_t soundex(std::size_t i) const { return soundex_[i]; }

  // The keys that end with `suffix`, in byte order.
  std::vector<std::uint32_t> ending_with(std::string_view suffix) const;

  // Bytes the list holds.
  std::size_t memory() const;

 private:
  std::string bytes_;
  std::vector<std::uint32_t> start_;  // one more than there are keys
  std::vector<std::int32_t> record_;
  std::vector<std::uint32_t> by_suffix_;  // key numbers in byte order of the reversed keys
  std::vector<std::uint32_t> soundex_;
};

// The soundex code of the ASCII letters of `word` as dictd computes it:
// the first letter, then the digits of the others, a digit once however
// many letters in a row give it, vowels, H, W and Y a break (Knuth's rules
// let H and W join letters of one digit: 'Ashcraft' is A261 there, A226
// here); as the letter in the high byte and three digits below, 0 for a
// word without an ASCII letter.
std::uint32_t soundex(std::string_view word);

// The words of `key`: its runs of bytes that are not ASCII punctuation,
// space or control (a byte of a UTF-8 sequence belongs to a word).
std::vector<std::string_view> key_words(std::string_view key);

// Whether the `n` bytes at `at` of `key` are one of its words: they are
// word bytes, and so are no bytes either side of them.
bool at_word_edges(std::string_view key, std::size_t at, std::size_t n);
