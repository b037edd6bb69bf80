// Entries as read from the inputs. Only headwords are held in memory; an
// article stays where it lies in its input (a TSV file, or a dictd text
// held whole) and is read again when the dictionary is written, so that a
// build needs memory for its headwords and offsets, not its articles.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Input that cannot be turned into a dictionary: the message names the
// file, the line where there is one, and the reason. Nothing is written.
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline std::string where(const std::string& file, std::uint64_t line) {
  return file + ":" + std::to_string(line) + ": ";
}

struct Entry {
  std::uint64_t headword_at;      // in the headword store
  std::uint64_t article_at;       // in its source: the TSV field, or the dictd text
  std::uint32_t headword_length;
  std::uint32_t field_length;     // bytes at article_at (escaped, for TSV)
  std::uint32_t article_length;   // bytes of article once unescaped
  std::uint16_t source;           // index into EntryTable::sources
};

// Where articles are read from when the dictionary is written.
struct Source {
  std::string name;
  bool escaped = false;           // TSV: fields hold escapes
  std::FILE* file = nullptr;      // TSV: the input, kept open (a copy of standard input)
  std::string text;               // dictd: the whole text
};

// Headwords packed into large blocks: no per-word allocation.
class HeadwordStore {
 public:
  std::uint64_t add(std::string_view word);
  std::string_view get(std::uint64_t at, std::uint32_t length) const {
    return {blocks_[at >> 32].get() + (at & 0xFFFFFFFFu), length};
  }

 private:
  static constexpr std::size_t BLOCK = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = BLOCK;  // in the last block
};

struct EntryTable {
  HeadwordStore words;
  std::vector<Entry> entries;
  std::vector<Source> sources;

  std::string_view headword(const Entry& e) const { return words.get(e.headword_at, e.headword_length); }
  ~EntryTable();
};
