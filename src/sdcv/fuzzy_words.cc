// The nearest headwords to a word, as sdcv finds them.
#include "sdcv/fuzzy_words.h"

#include <algorithm>

#include "keys/case_map.h"
#include "keys/utf8.h"

namespace {

// Edits from a to b: insertions, deletions, replacements and swaps of two
// neighbouring characters (each character edited once at most).
int edit_distance(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::vector<int>& rows) {
  const std::size_t n = a.size(), m = b.size(), w = m + 1;
  rows.assign(3 * w, 0);
  int* two = rows.data();  // row i - 2
  int* one = two + w;      // row i - 1
  int* row = one + w;      // row i
  for (std::size_t j = 0; j <= m; ++j) one[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= m; ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int best = std::min({one[j] + 1, row[j - 1] + 1, one[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, two[j - 2] + 1);
      row[j] = best;
    }
    int* oldest = two;
    two = one;
    one = row;
    row = oldest;
  }
  return one[m];
}

}  // namespace

bool stardict_less(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int x = lower(static_cast<unsigned char>(a[i])), y = lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

void code_points(std::string_view text, std::vector<std::uint32_t>* out) {
  out->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    int n = utf8_character_length(p, end);
    if (n <= 1) {
      out->push_back(*p++);
      continue;
    }
    std::uint32_t c = p[0] & (0xFF >> (n + 1));
    for (int i = 1; i < n; ++i) c = (c << 6) | (p[i] & 0x3F);
    out->push_back(c);
    p += n;
  }
}

FuzzyWords::FuzzyWords(std::string_view query) {
  code_points(query, &query_);
  for (std::uint32_t& c : query_) c = lower_code_point(c);
}

void FuzzyWords::offer(std::string_view headword) {
  code_points(headword, &word_);
  const long length = static_cast<long>(word_.size()), query_length = static_cast<long>(query_.size());
  if (length - query_length >= farthest_ || query_length - length >= farthest_) return;
  if (word_.size() > query_.size()) word_.resize(query_.size());
  for (std::uint32_t& c : word_) c = lower_code_point(c);
  int distance = edit_distance(word_, query_, rows_);
  if (distance >= farthest_ || distance >= query_length) return;
  Slot* free = nullptr;
  for (Slot& s : slots_) {
    if (s.used && s.word == headword) return;
    if (free == nullptr && s.distance == farthest_) free = &s;
  }
  free->word.assign(headword);
  free->distance = distance;
  free->used = true;
  farthest_ = 0;
  for (const Slot& s : slots_) farthest_ = std::max(farthest_, s.distance);
}

std::vector<std::string> FuzzyWords::words() const {
  std::vector<const Slot*> kept;
  for (const Slot& s : slots_) {
    if (s.used) kept.push_back(&s);
  }
  std::sort(kept.begin(), kept.end(), [](const Slot* a, const Slot* b) {
    return a->distance != b->distance ? a->distance < b->distance : stardict_less(a->word, b->word);
  });
  std::vector<std::string> words;
  for (const Slot* s : kept) words.push_back(s->word);
  return words;
}
