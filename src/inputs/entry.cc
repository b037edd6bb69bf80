// The name store, the index of article texts and the sources of an input table.
#include "inputs/entry.h"

#include <algorithm>
#include <cstring>
#include <new>

#define XXH_INLINE_ALL
#include <xxhash.h>

StringStore::Ref StringStore::add(std::string_view text) {
  unsigned char length[10];
  std::size_t n = 0;
  for (std::uint64_t v = text.size();; v >>= 7) {
    length[n++] = static_cast<unsigned char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
    if (v <= 0x7F) break;
  }
  std::size_t need = n + text.size();
  if (used_ + need > BLOCK) {
    if (blocks_.size() >= (std::size_t{1} << (31 - OFFSET_BITS))) {
      throw BuildError("more than 2 GiB of headwords, aliases and keys");
    }
    blocks_.emplace_back(new char[need > BLOCK ? need : BLOCK]);
    sizes_.push_back(need > BLOCK ? need : BLOCK);
    used_ = 0;
  }
  auto ref = static_cast<Ref>(((blocks_.size() - 1) << OFFSET_BITS) | used_);
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, length, n);
  if (!text.empty()) std::memcpy(at + n, text.data(), text.size());
  used_ += need;
  if (used_ > BLOCK) used_ = BLOCK;  // a name larger than a block has one of its own
  return ref;
}

std::uint64_t StringStore::prefix(std::string_view text) {
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < 8; ++i) p = (p << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
  return p;
}

void ContentIndex::add(std::uint64_t hash, std::uint32_t c) {
  hashes_.push_back(hash);
  if (hashes_.size() * 2 > slots_.size()) {
    slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    for (std::uint32_t k = 0; k < hashes_.size(); ++k) place(k);
  } else {
    place(c);
  }
}

void ContentIndex::reserve(std::size_t n) {
  hashes_.reserve(n);
  std::size_t slots = slots_.empty() ? 1024 : slots_.size();
  while (slots < 2 * n) slots *= 2;
  if (slots == slots_.size()) return;
  slots_.assign(slots, 0);
  for (std::uint32_t k = 0; k < hashes_.size(); ++k) place(k);
}

void ContentIndex::place(std::uint32_t c) {
  std::size_t mask = slots_.size() - 1;
  std::size_t i = hashes_[c] & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = c + 1;
}

void ContentIndex::clear() {
  std::vector<std::uint64_t>().swap(hashes_);
  std::vector<std::uint32_t>().swap(slots_);
}

void SpanMemo::add(std::uint64_t at, std::uint32_t length, std::uint32_t number) {
  if (length < MIN_LENGTH || spans_.size() >= ContentIndex::NONE) return;  // a memo only: not remembered
  index_.add(hash(at, length), static_cast<std::uint32_t>(spans_.size()));
  spans_.push_back({at, length, number});
}

std::uint64_t SpanMemo::hash(std::uint64_t at, std::uint32_t length) {
  std::uint64_t place[2] = {at, length};
  return XXH3_64bits(place, sizeof place);
}

std::uint32_t InputTable::source_of(std::uint32_t c) const {
  auto after = std::upper_bound(sources.begin(), sources.end(), c,
                                [](std::uint32_t content, const Source& s) { return content < s.first_content; });
  return static_cast<std::uint32_t>(after - sources.begin() - 1);
}

void InputTable::expect(std::size_t n) {
  try {
    lines.reserve(lines.size() + n);
    contents.reserve(contents.size() + n);
    article_lengths.reserve(article_lengths.size() + n);
    index.reserve(contents.size() + n);
  } catch (const std::bad_alloc&) {
    // Only a guess: the table grows as it would have.
  }
}

std::uint64_t article_hash(const void* bytes, std::size_t n) { return XXH3_64bits(bytes, n); }
