// Sorting the entry table and grouping duplicate headwords.
#include "builder/entry_set.h"

#include <algorithm>
#include <numeric>

SortedEntries sort_and_group(const EntryTable& table) {
  SortedEntries s;
  s.order.resize(table.entries.size());
  std::iota(s.order.begin(), s.order.end(), 0u);
  std::stable_sort(s.order.begin(), s.order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return table.headword(table.entries[a]) < table.headword(table.entries[b]);
  });
  for (std::uint32_t i = 0; i < s.order.size(); ++i) {
    if (i == 0 || table.headword(table.entries[s.order[i - 1]]) != table.headword(table.entries[s.order[i]])) {
      s.group_start.push_back(i);
    }
  }
  s.group_start.push_back(static_cast<std::uint32_t>(s.order.size()));
  return s;
}

std::uint64_t merged_article_length(const EntryTable& table, const SortedEntries& sorted, std::size_t g) {
  std::uint64_t length = 0;
  for (std::uint32_t i = sorted.group_start[g]; i < sorted.group_start[g + 1]; ++i) {
    if (i > sorted.group_start[g]) length += ARTICLE_SEPARATOR_LENGTH;
    length += table.entries[sorted.order[i]].article_length;
  }
  return length;
}
