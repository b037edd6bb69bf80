// Every key of a dictionary, for the strategies the radix tree does not
// answer along a path (substring, suffix, regular expressions, soundex,
// words within keys): the keys in byte order, each with its article record
// and soundex code, and their order by reversed bytes (a suffix is then a
// range found by binary search). A file that carries a key list
// (key_list.h) is read from there, through buffers of a fixed size, at
// each search: nothing of it is held. Of another file, the keys are read
// once along the tree and held in memory, in the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictfile/key_list.h"
#include "lexitab.h"

// The most bytes a key list held in memory takes: keys and their four
// words of index, 16 bytes a key besides its own (gcide: 332,123 keys,
// 8.7 MB).
constexpr std::size_t KEY_LIST_BYTES_MAX = 64u << 20;

class FileKeys {
 public:
  // The keys of `dict`: its key list when the header describes one that
  // matches its checksum and whose head and arrays are sound (checked here,
  // reading the list once through a 64 KiB buffer); otherwise every key read
  // with one cursor into memory, and *why_not_in_file (when given) says
  // what was wrong with the file's list ("" when it has none).
  // LEXITAB_E_SPACE, with no list, when a list in memory would pass
  // `max_bytes`; the cursor's fault when it meets one (the keys of a
  // damaged file are not listed in part).
  static lexitab_status open(const lexitab* dict, std::size_t max_bytes, std::unique_ptr<const FileKeys>* list,
                             lexitab_fault* fault, std::string* why_not_in_file = nullptr);

  std::uint32_t size() const { return head_.key_count; }
  // Whether the keys are read from the file's key list.
  bool in_file() const { return in_file_; }
  // Bytes the list holds in memory: none for a file's key list.
  std::size_t memory() const { return in_file_ ? 0 : bytes_.capacity(); }

  // A reader of the keys, for one search on one thread. A read that fails
  // records its fault in *fault, which must outlive the reader.
  KeyListReader reader(lexitab_fault* fault) const;

  // What a reader that stopped on a fault (failed() or unsound()) met:
  // its read's fault, or LEXITAB_E_CHECKSUM at the key list for keys that
  // were sound when it was opened (the file was changed in place).
  lexitab_status reader_fault(const KeyListReader& reader, lexitab_fault* fault) const;

  // Calls `take` with every key in order until it returns false. LEXITAB_OK,
  // or the fault that stopped the reading.
  lexitab_status scan(const std::function<bool(const KeyListRow&)>& take, lexitab_fault* fault) const;

  // The numbers of the keys that end with `suffix`, in order.
  lexitab_status ending_with(std::string_view suffix, std::vector<std::uint32_t>* found, lexitab_fault* fault) const;

 private:
  const lexitab* dict_ = nullptr;
  KeyListHead head_{};
  bool in_file_ = false;
  std::int64_t offset_ = 0;  // where the file's key list lies
  std::string bytes_;        // the list in memory, or empty
};

// The words of `key`: its runs of bytes that are not ASCII punctuation,
// space or control (a byte of a UTF-8 sequence belongs to a word).
std::vector<std::string_view> key_words(std::string_view key);

// Whether the `n` bytes at `at` of `key` are one of its words: they are
// word bytes, and so are no bytes either side of them.
bool at_word_edges(std::string_view key, std::size_t at, std::size_t n);
