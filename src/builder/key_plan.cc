// Planning entries, keys and records: two sorts by name (lines by
// headword, then keys), and one pass over the sorted keys that interns
// each key's combination of article texts.
#include "builder/key_plan.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "builder/case_fold.h"
#include "builder/dict_layout.h"
#include "dictfile/format.h"
#include "dictfile/header_info.h"

namespace {

constexpr std::uint32_t NONE = UINT32_MAX;
constexpr std::uint32_t NOT_OWN = 1u << 31;  // in a key's tag: the key is not the entry's headword

// A name to sort, its first bytes at hand so that most comparisons never
// leave the array.
struct SortItem {
  std::uint64_t prefix;
  StringStore::Ref name;
  std::uint32_t tag;
};

// Whether two names with equal prefixes are equal.
bool same_name(const StringStore& strings, const SortItem& a, const SortItem& b) {
  return a.prefix == b.prefix && (a.name == b.name || strings.get(a.name) == strings.get(b.name));
}

// Sorts by name (unsigned bytes), then tag.
void sort_by_name(std::vector<SortItem>& items, const StringStore& strings) {
  std::sort(items.begin(), items.end(), [&strings](const SortItem& a, const SortItem& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (a.name != b.name) {
      std::string_view x = strings.get(a.name), y = strings.get(b.name);
      if (x != y) return x < y;
    }
    return a.tag < b.tag;
  });
}

// Entries: lines grouped by headword, numbered in the order their first
// lines were read. Fills the plan's entries and each entry's contents.
struct Entries {
  std::vector<std::uint32_t> content_start;  // into contents; one more than there are entries
  std::vector<std::uint32_t> contents;
  std::vector<SortItem> by_headword;  // one per entry, sorted; tag: the entry
};

Entries group_lines(const InputTable& table, KeyPlan& plan) {
  const StringStore& strings = table.strings;
  std::vector<SortItem> items(table.lines.size());
  for (std::uint32_t l = 0; l < items.size(); ++l) {
    StringStore::Ref h = table.lines[l].headword;
    items[l] = {StringStore::prefix(strings.get(h)), h, l};
  }
  sort_by_name(items, strings);

  // Groups in headword order; each one's first line is its first in input order.
  std::vector<std::uint32_t> group_begin;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == 0 || !same_name(strings, items[i - 1], items[i])) group_begin.push_back(static_cast<std::uint32_t>(i));
  }
  std::size_t groups = group_begin.size();
  group_begin.push_back(static_cast<std::uint32_t>(items.size()));
  if (groups >= NOT_OWN) throw BuildError("more than 2147483647 entries");

  // Entry numbers in input order: the rank of each group's first line.
  std::vector<std::uint32_t> group_of_first(table.lines.size(), NONE);
  for (std::uint32_t g = 0; g < groups; ++g) group_of_first[items[group_begin[g]].tag] = g;
  std::vector<std::uint32_t> entry_of_group(groups);
  std::uint32_t next = 0;
  for (std::uint32_t g : group_of_first) {
    if (g != NONE) entry_of_group[g] = next++;
  }
  std::vector<std::uint32_t>().swap(group_of_first);

  Entries e;
  plan.entry_headword.resize(groups);
  plan.entry_article_length.resize(groups);
  e.content_start.assign(groups + 1, 0);
  e.by_headword.resize(groups);
  for (std::uint32_t g = 0; g < groups; ++g) {
    std::uint32_t entry = entry_of_group[g];
    e.content_start[entry + 1] = group_begin[g + 1] - group_begin[g];
    StringStore::Ref headword = items[group_begin[g]].name;
    plan.entry_headword[entry] = headword;
    e.by_headword[g] = {items[group_begin[g]].prefix, headword, entry};
  }
  for (std::size_t k = 0; k < groups; ++k) e.content_start[k + 1] += e.content_start[k];
  e.contents.resize(items.size());
  for (std::uint32_t g = 0; g < groups; ++g) {
    std::uint32_t entry = entry_of_group[g];
    std::uint64_t length = 0;
    std::uint32_t at = e.content_start[entry];
    for (std::uint32_t i = group_begin[g]; i < group_begin[g + 1]; ++i) {
      std::uint32_t c = table.lines[items[i].tag].content;
      e.contents[at++] = c;
      length += table.contents[c].article_length + (i > group_begin[g] ? ARTICLE_SEPARATOR_LENGTH : 0);
    }
    check_fits(static_cast<std::int64_t>(length));
    plan.entry_article_length[entry] = static_cast<std::uint32_t>(length);
  }
  plan.merged_lines = items.size() - groups;
  return e;
}

// Aliases per entry, in byte order, without repeats or the entry's own headword.
void attach_aliases(const InputTable& table, const Entries& entries, KeyPlan& plan) {
  const StringStore& strings = table.strings;
  std::vector<std::pair<std::uint32_t, StringStore::Ref>> found;  // entry, alias
  for (const AliasLine& a : table.aliases) {
    std::string_view target = strings.get(a.target);
    SortItem probe{StringStore::prefix(target), a.target, 0};
    auto at = std::lower_bound(entries.by_headword.begin(), entries.by_headword.end(), probe,
                               [&](const SortItem& x, const SortItem& y) {
                                 return x.prefix != y.prefix ? x.prefix < y.prefix
                                                             : strings.get(x.name) < strings.get(y.name);
                               });
    if (at == entries.by_headword.end() || !same_name(strings, *at, probe)) {
      throw BuildError(where(table.sources[a.source].name, a.line) + "alias of '" + std::string(target) +
                       "', a headword no input holds");
    }
    if (strings.get(a.alias) != target) found.push_back({at->tag, a.alias});
  }
  std::sort(found.begin(), found.end(), [&](const auto& x, const auto& y) {
    return x.first != y.first ? x.first < y.first : strings.get(x.second) < strings.get(y.second);
  });
  plan.entry_alias_start.assign(plan.entries() + 1, 0);
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0 && found[i].first == found[i - 1].first &&
        strings.get(found[i].second) == strings.get(found[i - 1].second)) {
      continue;
    }
    plan.alias_names.push_back(found[i].second);
    ++plan.entry_alias_start[found[i].first + 1];
  }
  for (std::size_t e = 0; e < plan.entries(); ++e) plan.entry_alias_start[e + 1] += plan.entry_alias_start[e];
}

// The keys of every entry, one item each, tagged with the entry and
// whether the key is its headword.
std::vector<SortItem> derive_keys(InputTable& table, std::uint32_t forms, KeyPlan& plan, Progress& progress) {
  StringStore& strings = table.strings;
  KeyDeriver deriver;
  std::vector<SortItem> items;
  items.reserve(plan.entries() + plan.alias_names.size());
  std::string folded, unaccented;
  std::vector<std::pair<std::string, StringStore::Ref>> keys;  // a key, and its name's reference if it is one
  auto add_forms = [&](StringStore::Ref ref) {
    std::string_view name = strings.get(ref);
    if ((forms & (KEY_FOLDED | KEY_UNACCENTED)) != 0 && !deriver.derive(name, &folded, &unaccented)) {
      // Not UTF-8: the readers refuse such a name unless it is stored as it stands.
      ++plan.exact_only;
      keys.emplace_back(name, ref);
      return;
    }
    if (forms & KEY_EXACT) keys.emplace_back(name, ref);
    if (forms & KEY_FOLDED) keys.emplace_back(folded, NONE);
    if (forms & KEY_UNACCENTED) keys.emplace_back(unaccented, NONE);
  };
  for (std::uint32_t e = 0; e < plan.entries(); ++e) {
    keys.clear();
    add_forms(plan.entry_headword[e]);
    for (std::uint32_t a = plan.entry_alias_start[e]; a < plan.entry_alias_start[e + 1]; ++a) add_forms(plan.alias_names[a]);
    // One item per distinct key, reusing a name's reference where the key is that name.
    std::sort(keys.begin(), keys.end());
    std::string_view headword = strings.get(plan.entry_headword[e]);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (k > 0 && keys[k].first == keys[k - 1].first) continue;
      bool own = keys[k].first == headword;
      StringStore::Ref ref = own ? plan.entry_headword[e] : keys[k].second != NONE ? keys[k].second : strings.add(keys[k].first);
      items.push_back({StringStore::prefix(keys[k].first), ref, own ? e : (e | NOT_OWN)});
    }
    progress.update("deriving keys", e + 1);
  }
  return items;
}

// Combinations of contents, each a record.
class RecordInterner {
 public:
  RecordInterner(const InputTable& table, KeyPlan& plan) : table_(table), plan_(plan) {
    single_.assign(table.contents.size(), NONE);
    plan.record_start.push_back(0);
  }
  std::uint32_t intern(const std::vector<std::uint32_t>& contents) {
    if (contents.size() == 1) {
      std::uint32_t& r = single_[contents[0]];
      if (r == NONE) r = add(contents);
      return r;
    }
    std::string key(reinterpret_cast<const char*>(contents.data()), contents.size() * sizeof contents[0]);
    auto [at, fresh] = combined_.emplace(std::move(key), 0);
    if (fresh) at->second = add(contents);
    return at->second;
  }

 private:
  std::uint32_t add(const std::vector<std::uint32_t>& contents) {
    std::uint64_t length = 0;
    for (std::uint32_t c : contents) length += table_.contents[c].article_length;
    length += ARTICLE_SEPARATOR_LENGTH * (contents.size() - 1);
    check_fits(static_cast<std::int64_t>(length));
    plan_.record_contents.insert(plan_.record_contents.end(), contents.begin(), contents.end());
    plan_.record_start.push_back(static_cast<std::uint32_t>(plan_.record_contents.size()));
    plan_.record_length.push_back(static_cast<std::uint32_t>(length));
    return static_cast<std::uint32_t>(plan_.record_length.size() - 1);
  }
  const InputTable& table_;
  KeyPlan& plan_;
  std::vector<std::uint32_t> single_;  // by content: its record alone
  std::unordered_map<std::string, std::uint32_t> combined_;
};

// Renumbers records in the order they are written: by their first
// content, which is numbered in the order contents were first read.
void order_records(KeyPlan& plan) {
  std::size_t count = plan.records();
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t r = 0; r < count; ++r) order[r] = r;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    std::uint32_t ca = plan.record_contents[plan.record_start[a]], cb = plan.record_contents[plan.record_start[b]];
    return ca != cb ? ca < cb : a < b;
  });
  std::vector<std::uint32_t> renumbered(count);
  std::vector<std::uint32_t> start{0}, contents, length;
  start.reserve(count + 1);
  contents.reserve(plan.record_contents.size());
  length.reserve(count);
  for (std::uint32_t n = 0; n < count; ++n) {
    std::uint32_t r = order[n];
    renumbered[r] = n;
    contents.insert(contents.end(), plan.record_contents.begin() + plan.record_start[r],
                    plan.record_contents.begin() + plan.record_start[r + 1]);
    start.push_back(static_cast<std::uint32_t>(contents.size()));
    length.push_back(plan.record_length[r]);
  }
  plan.record_start.swap(start);
  plan.record_contents.swap(contents);
  plan.record_length.swap(length);
  for (std::uint32_t& r : plan.key_record) r = renumbered[r];
  for (PlannedPiece& p : plan.pieces) p.record = renumbered[p.record];
}

}  // namespace

KeyPlan plan_keys(InputTable& table, std::uint32_t key_forms, Progress& progress) {
  KeyPlan plan;
  Entries entries = group_lines(table, plan);
  attach_aliases(table, entries, plan);
  std::vector<SortItem>().swap(entries.by_headword);
  std::vector<SortItem> items = derive_keys(table, key_forms, plan, progress);
  sort_by_name(items, table.strings);

  RecordInterner records(table, plan);
  std::vector<std::uint32_t> last_alone(plan.entries(), NONE);  // the record each entry last had to itself
  std::vector<std::uint32_t> shown, contents;
  for (std::size_t i = 0; i < items.size();) {
    std::size_t j = i + 1;
    while (j < items.size() && same_name(table.strings, items[i], items[j])) ++j;
    shown.clear();
    contents.clear();
    for (std::size_t k = i; k < j; ++k) {
      std::uint32_t e = items[k].tag & ~NOT_OWN;
      shown.push_back(e);
      contents.insert(contents.end(), entries.contents.begin() + entries.content_start[e],
                      entries.contents.begin() + entries.content_start[e + 1]);
    }
    std::uint32_t r = records.intern(contents);
    plan.key_name.push_back(items[i].name);
    plan.key_record.push_back(r);
    if (shown.size() == 1 && last_alone[shown[0]] == r) {
      // this entry's own record again, under another of its keys
    } else {
      std::uint32_t start = 0;
      for (std::uint32_t e : shown) {
        plan.pieces.push_back({r, start, e});
        start += plan.entry_article_length[e] + ARTICLE_SEPARATOR_LENGTH;
      }
      if (shown.size() == 1) last_alone[shown[0]] = r;
    }
    i = j;
  }
  std::vector<SortItem>().swap(items);
  std::vector<std::uint32_t>().swap(last_alone);

  order_records(plan);
  std::sort(plan.pieces.begin(), plan.pieces.end());
  plan.pieces.erase(std::unique(plan.pieces.begin(), plan.pieces.end()), plan.pieces.end());
  plan.entry_piece.assign(plan.entries(), NONE);
  for (std::uint32_t p = 0; p < plan.pieces.size(); ++p) {
    std::uint32_t& first = plan.entry_piece[plan.pieces[p].entry];
    if (first == NONE) first = p;
  }
  return plan;
}
