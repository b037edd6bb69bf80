// Sorting, merging and case folding of the entry list.
#include "builder/entry_set.h"

#include <algorithm>

#include "builder/case_fold.h"

std::uint64_t sort_and_merge(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.headword < b.headword; });
  std::uint64_t merged = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (kept > 0 && entries[kept - 1].headword == entries[i].headword) {
      entries[kept - 1].article += "\n\n";
      entries[kept - 1].article += entries[i].article;
      ++merged;
      continue;
    }
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.resize(kept);
  return merged;
}

void fold_headwords(std::vector<Entry>& entries, std::size_t first, const std::string& source) {
  std::string folded;
  for (std::size_t i = first; i < entries.size(); ++i) {
    if (!fold_case_utf8(entries[i].headword, &folded)) {
      throw BuildError(where(source, entries[i].line) + "headword is not valid UTF-8");
    }
    entries[i].headword.swap(folded);
  }
}
