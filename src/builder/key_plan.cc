// Planning entries, keys and records: two sorts by name (lines by
// headword, then the keys that are not headwords), and a pass over the
// keys in byte order, headwords and the others merged (in two stretches at
// once where a second core is there), that interns each key's combination
// of article texts.
#include "builder/key_plan.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "keys/case_fold.h"
#include "builder/dict_layout.h"
#include "builder/parallel.h"
#include "dictfile/format.h"
#include "dictfile/header_info.h"

namespace {

constexpr std::uint32_t NONE = UINT32_MAX;
constexpr std::uint32_t DERIVED = 1u << 31;  // in a key's name: a reference into a derived keys' store
constexpr std::uint32_t SECOND_HALF = 1u << 30;  // with DERIVED: the store of the second half's keys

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

// Whether `a` comes before `b`: by name (unsigned bytes), then tag;
// `name_of` gives the name a reference stands for.
template <class NameOf>
bool before(const SortItem& a, const SortItem& b, const NameOf& name_of) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  if (a.name != b.name) {
    std::string_view x = name_of(a.name), y = name_of(b.name);
    if (x != y) return x < y;
  }
  return a.tag < b.tag;
}

// Numbers seen since the last reset: a list while there are few, a hash
// set past that, dropped whole at the reset so that it costs nothing later.
class RepeatFilter {
 public:
  bool first_time(std::uint32_t n) {
    if (many_) return many_->insert(n).second;
    if (std::find(few_.begin(), few_.end(), n) != few_.end()) return false;
    few_.push_back(n);
    if (few_.size() > 32) many_ = std::make_unique<std::unordered_set<std::uint32_t>>(few_.begin(), few_.end());
    return true;
  }
  void reset() {
    few_.clear();
    many_.reset();
  }

 private:
  std::vector<std::uint32_t> few_;
  std::unique_ptr<std::unordered_set<std::uint32_t>> many_;
};

// Entries: one per line, numbered in headword order (the lines of one
// headword in input order), each with the content of its line (given by
// entry, the one thing grouping gives besides the plan). A line that
// gives its headword's text again (dictd indexes repeat lines) adds
// nothing. Entries are ranked by their headword's first line, the lines of
// one headword together: the article records a key shows are then the
// texts of its headwords' lines joined in the order of earlier builds,
// which made one entry of a headword's lines.
std::vector<std::uint32_t> group_lines(const InputTable& table, KeyPlan& plan) {
  const StringStore& strings = table.strings;
  // A line with what grouping needs of it at hand, so that the pass over
  // the sorted lines reads nothing else but their headwords.
  // Headwords often share their first 8 bytes (a tenth of the benchmark's
  // million do with the next in order): the next 8 are at hand too, so that
  // those are told apart without reading the names.
  struct Line {
    SortItem item;  // tag: the line's number
    std::uint64_t next_bytes;  // the headword's bytes 8 to 15, as `prefix` holds 0 to 7
    std::uint32_t content;
    std::uint32_t length;
  };
  // Made in two halves at once, in memory not cleared first.
  const std::size_t count = table.lines.size();
  std::unique_ptr<Line[]> lines(new Line[count]);
  in_two_halves(count, [&](std::size_t first, std::size_t last) {
    for (auto l = static_cast<std::uint32_t>(first); l < last; ++l) {
      StringStore::Ref h = table.lines[l].headword;
      std::uint32_t c = table.lines[l].content;
      std::string_view name = strings.get(h);
      std::uint64_t next_bytes = name.size() > 8 ? StringStore::prefix(name.substr(8)) : 0;
      lines[l] = {{StringStore::prefix(name), h, l}, next_bytes, c, table.article_lengths[c]};
    }
  });
  auto name_of = [&strings](StringStore::Ref r) { return strings.get(r); };
  parallel_sort(lines.get(), lines.get() + count, [&](const Line& a, const Line& b) {
    if (a.item.prefix != b.item.prefix) return a.item.prefix < b.item.prefix;
    if (a.next_bytes != b.next_bytes) return a.next_bytes < b.next_bytes;
    return before(a.item, b.item, name_of);
  });

  std::vector<std::uint32_t> content;  // by entry
  content.reserve(count);
  // The contents of the headword being read: a line that gives one of them
  // again (the same headword and text, as dictd indexes repeat) adds nothing.
  RepeatFilter headword_contents;
  std::vector<std::uint32_t> group_of_first(count, NONE);  // by line: the headword it is the first line of
  std::vector<std::uint32_t> group_start;  // by headword: its first entry
  // The headwords are read in byte order, which is not the order they
  // lie in: each is fetched a few lines ahead, with its line's slot in
  // group_of_first.
  constexpr std::size_t AHEAD = 16;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + AHEAD < count) {
      strings.prefetch(lines[i + AHEAD].item.name);
      __builtin_prefetch(&group_of_first[lines[i + AHEAD].item.tag], 1);
    }
    bool first = i == 0 || lines[i - 1].next_bytes != lines[i].next_bytes ||
                 !same_name(strings, lines[i - 1].item, lines[i].item);
    if (first) headword_contents.reset();
    if (!headword_contents.first_time(lines[i].content)) {
      ++plan.repeated_lines;
      continue;
    }
    if (plan.entry_headword.size() >= NONE) throw BuildError("more than 4294967294 entries");
    if (first) {
      group_of_first[lines[i].item.tag] = static_cast<std::uint32_t>(group_start.size());
      group_start.push_back(static_cast<std::uint32_t>(plan.entry_headword.size()));
      plan.entry_headword.push_back(plan.names.add(strings.get(lines[i].item.name)));
    } else {
      plan.entry_headword.push_back(plan.entry_headword.back());
    }
    plan.entry_article_length.push_back(lines[i].length);
    content.push_back(lines[i].content);
  }
  group_start.push_back(static_cast<std::uint32_t>(plan.entry_headword.size()));
  plan.entry_rank.assign(plan.entries(), 0);
  std::uint32_t rank = 0;
  for (std::uint32_t group : group_of_first) {
    if (group == NONE) continue;
    for (std::uint32_t entry = group_start[group]; entry < group_start[group + 1]; ++entry) plan.entry_rank[entry] = rank++;
  }
  return content;
}

// Aliases per entry, in byte order, without repeats or the entry's own
// headword; copied into the plan's names.
void attach_aliases(const InputTable& table, KeyPlan& plan) {
  const StringStore& strings = table.strings;
  std::vector<std::pair<std::uint32_t, StringStore::Ref>> found;  // entry, alias (in the table's strings)
  for (const AliasLine& a : table.aliases) {
    std::string_view target = strings.get(a.target);
    auto at = std::lower_bound(plan.entry_headword.begin(), plan.entry_headword.end(), target,
                               [&](StringStore::Ref h, std::string_view t) { return plan.names.get(h) < t; });
    if (at == plan.entry_headword.end() || plan.names.get(*at) != target) {
      throw BuildError(where(table.sources[a.source].name, a.line) + "alias of '" + std::string(target) +
                       "', a headword no input holds");
    }
    if (strings.get(a.alias) != target) {
      // Each entry of the headword (each of its lines) has the alias.
      for (; at != plan.entry_headword.end() && plan.names.get(*at) == target; ++at) {
        found.push_back({static_cast<std::uint32_t>(at - plan.entry_headword.begin()), a.alias});
      }
    }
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
    plan.alias_names.push_back(plan.names.add(strings.get(found[i].second)));
    ++plan.entry_alias_start[found[i].first + 1];
  }
  for (std::size_t e = 0; e < plan.entries(); ++e) plan.entry_alias_start[e + 1] += plan.entry_alias_start[e];
}

// The keys of the entries [first, last) other than their headwords, one
// item each, tagged with the entry; headword_keys[e] says whether entry e's
// headword is a key too (those are in order already: entries are numbered
// by headword). Derived keys that are no name of the input are kept in
// `derived`, their references tagged with `tag`.
struct DerivedKeys {
  std::vector<SortItem> items;
  StringStore derived;
  std::uint64_t bytes = 0;       // of every key
  std::uint64_t exact_only = 0;  // names not UTF-8
};

void derive_keys(std::uint32_t forms, const KeyPlan& plan, std::uint32_t first, std::uint32_t last,
                 std::uint32_t tag, std::vector<std::uint8_t>& headword_keys, DerivedKeys& out, Progress* progress) {
  const StringStore& names = plan.names;
  KeyDeriver deriver;
  std::string folded, unaccented, letters;
  // An entry's keys, each with its name's reference if it is one; the
  // strings are kept from entry to entry, so that they seldom allocate.
  std::vector<std::pair<std::string, StringStore::Ref>> keys;
  std::size_t used = 0;
  auto put = [&](std::string_view text, StringStore::Ref ref) {
    if (used == keys.size()) keys.emplace_back();
    keys[used].first.assign(text);
    keys[used++].second = ref;
  };
  auto add_forms = [&](StringStore::Ref ref) {
    std::string_view name = names.get(ref);
    if ((forms & KEY_FORMS_DERIVED) != 0 && !deriver.derive(name, &folded, &unaccented)) {
      // Not UTF-8: the readers refuse such a name unless it is stored as it stands.
      ++out.exact_only;
      put(name, ref);
      return;
    }
    if (forms & KEY_EXACT) put(name, ref);
    if (forms & KEY_FOLDED) put(folded, NONE);
    if (forms & KEY_UNACCENTED) put(unaccented, NONE);
    if (forms & KEY_LETTERS) {
      letters_only(unaccented, &letters);
      if (!letters.empty()) put(letters, NONE);
    }
  };
  for (std::uint32_t e = first; e < last; ++e) {
    used = 0;
    add_forms(plan.entry_headword[e]);
    for (std::uint32_t a = plan.entry_alias_start[e]; a < plan.entry_alias_start[e + 1]; ++a) add_forms(plan.alias_names[a]);
    // One item per distinct key, with a name's reference where the key is that name.
    std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(used));
    std::string_view headword = names.get(plan.entry_headword[e]);
    for (std::size_t k = 0; k < used; ++k) {
      const std::string& key = keys[k].first;
      if (k > 0 && key == keys[k - 1].first) continue;
      out.bytes += key.size();
      if (key == headword) {
        headword_keys[e] = 1;
        continue;
      }
      StringStore::Ref ref = keys[k].second;
      if (ref == NONE) {
        ref = out.derived.add(key);
        if (ref & SECOND_HALF) throw BuildError("more than 1 GiB of derived keys");
        ref |= DERIVED | tag;
      }
      out.items.push_back({StringStore::prefix(key), ref, e});
    }
    if (progress != nullptr) progress->update("deriving keys", e + 1);
  }
}

// Records of several contents, numbered from `first` on in the order
// made, with the contents each joins.
struct MultiRecords {
  std::uint32_t first = 0;
  std::vector<std::uint32_t> start{0};  // into contents; one more than there are records
  std::vector<std::uint32_t> contents;
  std::vector<std::uint32_t> length;
  std::unordered_map<std::string, std::uint32_t> by_contents;  // the contents' bytes: the record

  std::uint32_t limit() const { return first + static_cast<std::uint32_t>(length.size()); }
  // The record of these contents, made if there is none yet.
  std::uint32_t intern(const InputTable& table, const std::uint32_t* c, std::size_t count) {
    std::string key(reinterpret_cast<const char*>(c), count * sizeof *c);
    auto [at, fresh] = by_contents.emplace(std::move(key), 0);
    if (!fresh) return at->second;
    std::uint64_t total = ARTICLE_SEPARATOR_LENGTH * (count - 1);
    for (std::size_t i = 0; i < count; ++i) total += table.article_lengths[c[i]];
    check_fits(static_cast<std::int64_t>(total));
    if (limit() >= NONE) throw BuildError("more than 4294967294 article records");
    contents.insert(contents.end(), c, c + count);
    start.push_back(static_cast<std::uint32_t>(contents.size()));
    length.push_back(static_cast<std::uint32_t>(total));
    at->second = limit() - 1;
    return at->second;
  }
};

// The keys of one stretch of the byte order, merged from the headwords of
// entries [entry, entry_end) and the items [item, item_end): their bytes,
// written into room of their own in the spill file as they are made, where
// each ends among them, and the record each shows: an entry's own (its
// one content's), the entry then marked shown alone, or one joining the
// articles of several, made in the stretch's own numbering (from the
// number of contents on) with the pieces it holds.
struct Stretch {
  std::uint32_t entry = 0, entry_end = 0;
  std::size_t item = 0, item_end = 0;
  SpillMark bytes;  // the room; then what was written
  std::vector<std::uint32_t> ends;
  std::vector<std::uint32_t> records;
  std::vector<PlannedPiece> pieces;  // of records of several articles
  std::vector<std::uint8_t> alone;    // by entry
  MultiRecords multi;
};

template <class NameOf>
void merge_stretch(const InputTable& table, const KeyPlan& plan, const std::vector<std::uint32_t>& content,
                   const std::vector<SortItem>& items, const std::vector<std::uint8_t>& headword_keys,
                   const NameOf& name, SpillFile& spill, Stretch& out) {
  out.alone.assign(plan.entries(), 0);
  out.multi.first = static_cast<std::uint32_t>(table.article_lengths.size());
  std::size_t headword_count = 0;
  for (std::uint32_t e = out.entry; e < out.entry_end; ++e) headword_count += headword_keys[e] ? 1 : 0;
  out.ends.reserve(headword_count + out.item_end - out.item);
  out.records.reserve(headword_count + out.item_end - out.item);
  std::string pending;  // key bytes not yet set aside
  std::uint64_t key_at = 0;
  std::vector<std::uint32_t> shown, contents;
  std::uint32_t e = out.entry;
  std::size_t i = out.item;
  auto set_aside = [&] {
    spill.place(out.bytes.at + key_at - pending.size(), pending.data(), pending.size());
    pending.clear();
  };
  for (;;) {
    while (e < out.entry_end && !headword_keys[e]) ++e;
    if (e == out.entry_end && i == out.item_end) break;
    // The next key, and the entries it shows: the one whose headword it
    // is, then the others in the order they were first read.
    shown.clear();
    std::string_view headword = e < out.entry_end ? plan.names.get(plan.entry_headword[e]) : std::string_view();
    std::string_view other = i < out.item_end ? name(items[i].name) : std::string_view();
    bool a_headword = e < out.entry_end && (i == out.item_end || !(other < headword));
    std::string_view key = a_headword ? headword : other;
    // The entries whose headword it is, which share its name's reference:
    // those of one headword are numbered in the order of their lines,
    // which is their rank's.
    std::size_t own = 0;
    if (a_headword) {
      StringStore::Ref ref = plan.entry_headword[e];
      for (; e < out.entry_end && headword_keys[e] && plan.entry_headword[e] == ref; ++own) shown.push_back(e++);
    }
    std::uint64_t prefix = StringStore::prefix(key);
    for (; i < out.item_end && items[i].prefix == prefix && name(items[i].name) == key; ++i) {
      shown.push_back(items[i].tag);
    }
    // A key of one entry shows that entry's content's record (most keys),
    // one of several the record joining their contents.
    std::uint32_t r;
    if (shown.size() == 1) {
      r = content[shown[0]];
      out.alone[shown[0]] = 1;
    } else {
      std::sort(shown.begin() + static_cast<std::ptrdiff_t>(own), shown.end(),
                [&](std::uint32_t a, std::uint32_t b) { return plan.entry_rank[a] < plan.entry_rank[b]; });
      contents.clear();
      for (std::uint32_t s : shown) contents.push_back(content[s]);
      r = out.multi.intern(table, contents.data(), contents.size());
      std::uint32_t start = 0;
      for (std::uint32_t s : shown) {
        out.pieces.push_back({r, start, s});
        start += plan.entry_article_length[s] + ARTICLE_SEPARATOR_LENGTH;
      }
    }
    pending.append(key);
    key_at += key.size();  // within 4 GiB, as the derived keys' bytes (which count more) are
    out.ends.push_back(static_cast<std::uint32_t>(key_at));
    if (pending.size() >= (1u << 20)) set_aside();
    out.records.push_back(r);
  }
  set_aside();
  out.bytes.bytes = key_at;
}

// Joins the stretches' keys, in order, into the plan: the records of
// several contents a later stretch made again are the ones made first;
// the others are numbered on in the order made, as one stretch would have.
// Gives which entries are shown alone.
std::vector<std::uint8_t> join_stretches(const InputTable& table, std::vector<Stretch>& stretches, KeyPlan& plan) {
  Stretch& first = stretches[0];
  std::vector<std::uint8_t> alone = std::move(first.alone);
  MultiRecords& multi = first.multi;
  std::size_t keys = 0, pieces = 0;
  for (const Stretch& s : stretches) {
    keys += s.ends.size();
    pieces += s.pieces.size();
  }
  plan.keys.start.reserve(keys + 1);
  plan.key_record = std::move(first.records);
  plan.key_record.reserve(keys);
  plan.pieces = std::move(first.pieces);
  plan.pieces.reserve(pieces);
  std::uint64_t bytes_before = 0;
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    Stretch& s = stretches[k];
    for (std::uint32_t end : s.ends) plan.keys.start.push_back(static_cast<std::uint32_t>(bytes_before + end));
    std::vector<std::uint32_t>().swap(s.ends);
    bytes_before += s.bytes.bytes;
    plan.key_bytes.push_back(s.bytes);
    if (k == 0) continue;
    std::vector<std::uint32_t> number(s.multi.length.size());
    for (std::size_t m = 0; m < number.size(); ++m) {
      const std::uint32_t* c = s.multi.contents.data() + s.multi.start[m];
      number[m] = multi.intern(table, c, s.multi.start[m + 1] - s.multi.start[m]);
    }
    auto renumber = [&](std::uint32_t r) { return r < multi.first ? r : number[r - multi.first]; };
    for (std::uint32_t r : s.records) plan.key_record.push_back(renumber(r));
    for (const PlannedPiece& p : s.pieces) plan.pieces.push_back({renumber(p.record), p.start, p.entry});
    for (std::size_t e = 0; e < alone.size(); ++e) alone[e] |= s.alone[e];
    s = Stretch();
  }
  plan.multi_start = std::move(multi.start);
  plan.multi_contents = std::move(multi.contents);
  plan.multi_length = std::move(multi.length);
  return alone;
}

// The records written, by their first content (contents are numbered in
// the order first read), then as they were made.
std::vector<std::uint32_t> record_order(const KeyPlan& plan) {
  std::size_t contents = plan.single_used.size();
  std::vector<std::uint32_t> multi(plan.multi_length.size());
  for (std::uint32_t m = 0; m < multi.size(); ++m) multi[m] = m;
  std::stable_sort(multi.begin(), multi.end(), [&](std::uint32_t a, std::uint32_t b) {
    return plan.multi_contents[plan.multi_start[a]] < plan.multi_contents[plan.multi_start[b]];
  });
  std::vector<std::uint32_t> order;
  auto next_multi = multi.begin();
  for (std::uint32_t c = 0; c < contents; ++c) {
    if (plan.single_used[c]) order.push_back(c);
    for (; next_multi != multi.end() && plan.multi_contents[plan.multi_start[*next_multi]] == c; ++next_multi) {
      order.push_back(static_cast<std::uint32_t>(contents + *next_multi));
    }
  }
  return order;
}

// The pieces in the order their records are written, each record's by
// start and entry, without repeats: an entry shown alone is the one piece
// of its content's record (with the other entries of the same text),
// counted into place by content; the pieces of records of several
// articles, far fewer, are sorted with each record numbered by its place.
void put_pieces_in_file_order(KeyPlan& plan, const std::vector<std::uint8_t>& alone,
                              const std::vector<std::uint32_t>& content) {
  const std::size_t contents = plan.single_used.size();
  // by_content[ends[c - 1] .. ends[c]): the entries of content c shown alone.
  std::vector<std::uint32_t> ends(contents + 1, 0);
  for (std::size_t e = 0; e < alone.size(); ++e) {
    if (alone[e]) ++ends[content[e] + 1];
  }
  for (std::size_t c = 0; c < contents; ++c) ends[c + 1] += ends[c];
  std::vector<std::uint32_t> by_content(ends[contents]);
  for (std::size_t e = 0; e < alone.size(); ++e) {
    if (alone[e]) by_content[ends[content[e]]++] = static_cast<std::uint32_t>(e);
  }
  std::vector<PlannedPiece> several = std::move(plan.pieces);
  {
    std::vector<std::uint32_t> place(plan.multi_length.size(), 0);  // by record of several: where it is written
    for (std::uint32_t i = 0; i < plan.record_order.size(); ++i) {
      if (plan.record_order[i] >= contents) place[plan.record_order[i] - contents] = i;
    }
    for (PlannedPiece& p : several) p.record = place[p.record - contents];
    std::sort(several.begin(), several.end(), [](const PlannedPiece& a, const PlannedPiece& b) {
      if (a.record != b.record) return a.record < b.record;
      return a.start != b.start ? a.start < b.start : a.entry < b.entry;
    });
    several.erase(std::unique(several.begin(), several.end()), several.end());
    for (PlannedPiece& p : several) p.record = plan.record_order[p.record];
  }
  plan.pieces.clear();
  plan.pieces.reserve(by_content.size() + several.size());
  auto next = several.begin();
  for (std::uint32_t r : plan.record_order) {
    if (r < contents) {
      for (std::uint32_t i = r == 0 ? 0 : ends[r - 1]; i < ends[r]; ++i) plan.pieces.push_back({r, 0, by_content[i]});
    } else {
      for (; next != several.end() && next->record == r; ++next) plan.pieces.push_back(*next);
    }
  }
}

}  // namespace

const std::uint32_t* KeyPlan::record_contents(std::uint32_t r, std::uint32_t* one, std::size_t* count) const {
  if (r < single_used.size()) {
    *one = r;
    *count = 1;
    return one;
  }
  std::size_t m = r - single_used.size();
  *count = multi_start[m + 1] - multi_start[m];
  return multi_contents.data() + multi_start[m];
}

std::uint32_t record_length(const InputTable& table, const KeyPlan& plan, std::uint32_t r) {
  return r < plan.single_used.size() ? table.article_lengths[r]
                                     : plan.multi_length[r - plan.single_used.size()];
}

KeyPlan plan_keys(InputTable& table, std::uint32_t key_forms, SpillFile& spill, Progress& progress) {
  KeyPlan plan;
  std::vector<std::uint32_t> content = group_lines(table, plan);  // by entry
  std::vector<InputLine>().swap(table.lines);
  attach_aliases(table, plan);
  std::vector<AliasLine>().swap(table.aliases);
  table.strings = StringStore();

  // The entries' keys, derived in two halves at once where a second core
  // is there; the items of both are one list.
  std::vector<std::uint8_t> headword_keys(plan.entries(), 0);
  DerivedKeys halves[2];
  in_two_halves(plan.entries(), [&](std::size_t first, std::size_t last) {
    bool second = first > 0;
    derive_keys(key_forms, plan, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last),
                second ? SECOND_HALF : 0, headword_keys, halves[second ? 1 : 0], second ? nullptr : &progress);
  });
  std::vector<SortItem> items = std::move(halves[0].items);
  items.insert(items.end(), halves[1].items.begin(), halves[1].items.end());
  std::vector<SortItem>().swap(halves[1].items);
  plan.exact_only = halves[0].exact_only + halves[1].exact_only;
  std::uint64_t key_bytes = halves[0].bytes + halves[1].bytes;
  if (key_bytes > UINT32_MAX) throw BuildError("more than 4 GiB of keys");  // the key list's offsets are 32-bit
  auto name = [&](StringStore::Ref ref) {
    if ((ref & DERIVED) == 0) return plan.names.get(ref);
    return halves[(ref & SECOND_HALF) ? 1 : 0].derived.get(ref & ~(DERIVED | SECOND_HALF));
  };
  parallel_sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) { return before(a, b, name); });

  // Two streams of keys in byte order, merged: headwords (by entry) and
  // the other keys (sorted items); in two stretches at once where a second
  // core is there, split at an item's key about half way.
  std::vector<Stretch> stretches(1);
  stretches[0].entry_end = static_cast<std::uint32_t>(plan.entries());
  stretches[0].item_end = items.size();
  if (worth_a_second_thread(items.size())) {
    std::size_t split = items.size() / 2;
    std::string_view key = name(items[split].name);
    while (split > 0 && name(items[split - 1].name) == key) --split;
    auto entry_split = static_cast<std::uint32_t>(
        std::lower_bound(plan.entry_headword.begin(), plan.entry_headword.end(), key,
                         [&](StringStore::Ref h, std::string_view k) { return plan.names.get(h) < k; }) -
        plan.entry_headword.begin());
    if (split > 0) {
      stretches.push_back(stretches[0]);
      stretches[0].entry_end = stretches[1].entry = entry_split;
      stretches[0].item_end = stretches[1].item = split;
    }
  }
  for (Stretch& stretch : stretches) stretch.bytes = spill.reserve(key_bytes);
  auto merge = [&](Stretch& stretch) { merge_stretch(table, plan, content, items, headword_keys, name, spill, stretch); };
  if (stretches.size() == 2) {
    at_once([&] { merge(stretches[0]); }, [&] { merge(stretches[1]); });
  } else {
    merge(stretches[0]);
  }
  std::vector<SortItem>().swap(items);
  std::vector<std::uint8_t> alone = join_stretches(table, stretches, plan);
  stretches.clear();
  plan.single_used.assign(table.article_lengths.size(), 0);
  for (std::size_t e = 0; e < alone.size(); ++e) {
    if (alone[e]) plan.single_used[content[e]] = 1;
  }
  plan.record_order = record_order(plan);
  put_pieces_in_file_order(plan, alone, content);
  return plan;
}
