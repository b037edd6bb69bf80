// The headword store and the sources of an entry table.
#include "builder/entry.h"

#include <cstdio>
#include <cstring>

std::uint64_t HeadwordStore::add(std::string_view word) {
  if (used_ + word.size() > BLOCK || blocks_.empty()) {
    blocks_.emplace_back(new char[word.size() > BLOCK ? word.size() : BLOCK]);
    used_ = 0;
  }
  std::uint64_t at = (static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | used_;
  if (!word.empty()) std::memcpy(blocks_.back().get() + used_, word.data(), word.size());
  used_ += word.size();
  if (used_ > BLOCK) used_ = BLOCK;  // a word larger than a block has one of its own
  return at;
}

EntryTable::~EntryTable() {
  for (auto& s : sources) {
    if (s.file != nullptr) std::fclose(s.file);
  }
}
