// sdcv's search for words like one that nothing was found for: every
// headword of every dictionary (synonyms not) is measured against it, and
// the ten nearest are kept. Learnt by running Debian's sdcv 0.5.2.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FuzzyWords {
 public:
  // Words within this many edits are not kept: fewer are.
  static constexpr int MAX_DISTANCE = 3;
  static constexpr int SLOTS = 10;

  explicit FuzzyWords(std::string_view query);

  // Measures a headword, in the dictionaries' order and each one's .idx
  // order. Its distance is the edits (a character inserted, deleted,
  // replaced, or two neighbours swapped) from the query to the headword cut
  // to the query's length, both in lower case, character by character. It
  // is kept when that is below both the query's length and the distance of
  // the farthest word kept (MAX_DISTANCE while a slot is free), in the
  // first slot holding a word that far, unless a word with the same bytes
  // is kept; a headword whose length differs from the query's by that
  // distance or more is not measured.
  void offer(std::string_view headword);

  // The words kept, nearest first, in StarDict's order among equals.
  std::vector<std::string> words() const;

 private:
  struct Slot {
    std::string word;
    int distance = MAX_DISTANCE;
    bool used = false;
  };
  std::vector<std::uint32_t> query_;
  std::array<Slot, SLOTS> slots_;
  int farthest_ = MAX_DISTANCE;
  std::vector<std::uint32_t> word_;
  std::vector<int> rows_;
};

// StarDict's order of words: ASCII letters compared without case, then
// the bytes.
bool stardict_less(std::string_view a, std::string_view b);

// The characters of UTF-8 text as code points; a byte that starts no
// well-formed character stands for itself.
void code_points(std::string_view text, std::vector<std::uint32_t>* out);
