// Entries in headword byte order, with those sharing a headword grouped.
#pragma once

#include <cstdint>
#include <vector>

#include "builder/entry.h"

struct SortedEntries {
  std::vector<std::uint32_t> order;        // entry indices by headword (unsigned bytes), input order within one
  std::vector<std::uint32_t> group_start;  // where each distinct headword begins in `order`, then the end

  std::size_t groups() const { return group_start.size() - 1; }
};

SortedEntries sort_and_group(const EntryTable& table);

// Separates the articles of entries that share a headword, in input order.
constexpr char ARTICLE_SEPARATOR[] = "\n\n";
constexpr std::uint64_t ARTICLE_SEPARATOR_LENGTH = 2;

// Length of the merged article of group `g`.
std::uint64_t merged_article_length(const EntryTable& table, const SortedEntries& sorted, std::size_t g);
