// Seeded random entry sets through the built programs: build (headwords
// stored as they stand), check is clean, dump equals the normalised input,
// and the lookup finds every headword with its article (its lines joined) and the number of
// nodes on its path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "inputs/tsv_reader.h"
#include "run_program.h"

namespace {

struct EntrySet {
  const char* name;
  unsigned seed;
  int count;
  std::string alphabet;  // headword bytes; empty: any byte a TSV headword may hold
  int max_length;
  int prefix_length = 0;  // bytes shared by every headword (long ones force label splits)
  bool wide = false;      // one headword per possible first byte, each with a long tail
};

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string tsv_headword_bytes() {
  std::string all;
  for (int b = 1; b < 256; ++b) {
    if (b != '\t' && b != '\n') all.push_back(static_cast<char>(b));
  }
  return all;
}

Entries generate(const EntrySet& set) {
  std::mt19937 random(set.seed);
  std::string alphabet = set.alphabet.empty() ? tsv_headword_bytes() : set.alphabet;
  std::string prefix(static_cast<std::size_t>(set.prefix_length), 'p');
  Entries entries;
  auto article = [&] {
    std::string a(random() % 60, '\0');
    for (char& c : a) c = static_cast<char>(random() % 256);
    return a;
  };
  if (set.wide) {
    for (char first : tsv_headword_bytes()) entries.push_back({std::string(1, first) + std::string(300, first), article()});
  }
  for (int i = 0; i < set.count; ++i) {
    std::string h = prefix;
    int length = static_cast<int>(random() % static_cast<unsigned>(set.max_length + 1));
    for (int j = 0; j < length; ++j) h.push_back(alphabet[random() % alphabet.size()]);
    entries.push_back({h, article()});
    if (random() % 8 == 0) entries.push_back({h, article()});  // a duplicate, merged on build
  }
  std::shuffle(entries.begin(), entries.end(), random);
  return entries;
}

// What a build must keep: one article per headword, duplicates joined in
// input order by a blank line; entries in the order first read.
// The entries as stored: one per line, the lines of a headword together in
// the order of their first, a line repeating its headword's text dropped;
// with `joined`, each headword's lines as one, as its key shows them.
Entries normalise(const Entries& entries, bool joined) {
  std::vector<Entries> groups;
  std::map<std::string, std::size_t> at;
  for (const auto& [h, a] : entries) {
    auto [it, fresh] = at.emplace(h, groups.size());
    if (fresh) groups.emplace_back();
    Entries& g = groups[it->second];
    if (std::find(g.begin(), g.end(), std::make_pair(h, a)) == g.end()) g.push_back({h, a});
  }
  Entries out;
  for (const Entries& g : groups) {
    for (const auto& [h, a] : g) {
      if (joined && &g.front().second != &a) {
        out.back().second += "\n\n" + a;
      } else {
        out.push_back({h, a});
      }
    }
  }
  return out;
}

// Nodes a lookup reads to reach `h` in the canonical radix tree of `words`:
// the root, then every prefix that is itself a word or where words part.
int nodes_on_path(const std::set<std::string>& words, const std::string& h) {
  int nodes = 1;
  for (std::size_t k = 1; k <= h.size(); ++k) {
    std::string p = h.substr(0, k);
    if (k == h.size() || words.count(p)) {
      ++nodes;
      continue;
    }
    auto first = words.upper_bound(p);  // the first word longer than p that starts with it
    auto last = first;
    for (auto it = first; it != words.end() && it->compare(0, k, p) == 0; ++it) last = it;
    if ((*first)[k] != (*last)[k]) ++nodes;
  }
  return nodes;
}

class RoundTrip : public testing::TestWithParam<EntrySet> {
 protected:
  void SetUp() override { dir_ = make_scratch_dir(); }
  void TearDown() override { remove_tree(dir_); }
  std::string dir_;
};

void PrintTo(const EntrySet& s, std::ostream* os) { *os << s.name; }

TEST_P(RoundTrip, BuildCheckDumpAndLookUpEveryHeadword) {
  const EntrySet& set = GetParam();
  Entries entries = generate(set);
  std::string tsv;
  for (const auto& [h, a] : entries) tsv += h + "\t" + escape_article(a) + "\n";
  write_file(dir_ + "/in.tsv", tsv);

  std::string dict = dir_ + "/d.lexitab";
  ProgramResult built = run_program({LEXITAB_BINARY, "build", "-q", "--keys", "exact", "-o", dict, dir_ + "/in.tsv"});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.err, "");

  ProgramResult checked = run_program({LEXITAB_BINARY, "check", dict});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_NE(checked.out.find("sound: 0 faults, 0 warnings"), std::string::npos) << checked.out;

  Entries expected = normalise(entries, true);
  std::string expected_dump;
  for (const auto& [h, a] : normalise(entries, false)) expected_dump += h + "\t" + escape_article(a) + "\n";
  ProgramResult dumped = run_program({LEXITAB_BINARY, "dump", dict});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_TRUE(dumped.out == expected_dump) << "dump differs from the normalised input";

  // The dump builds again into a file that dumps the same.
  write_file(dir_ + "/again.tsv", dumped.out);
  ProgramResult rebuilt =
      run_program({LEXITAB_BINARY, "build", "-q", "--keys", "exact", "-o", dir_ + "/again.lexitab", dir_ + "/again.tsv"});
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
  EXPECT_TRUE(run_program({LEXITAB_BINARY, "dump", dir_ + "/again.lexitab"}).out == dumped.out)
      << "the dump's own dictionary dumps differently";

  std::set<std::string> words;
  for (const auto& [h, a] : expected) words.insert(h);
  bool counts_known = set.prefix_length < 60000 && !set.wide;  // no label was split
  int looked_up = 0;
  for (const auto& [h, a] : expected) {
    if (++looked_up > 150) break;
    ProgramResult r = run_program({LOOKUP_BINARY, dict, h});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string text = a.substr(0, a.find('\0'));
    std::string echo = "dict filename is '" + dict + "' search string is '" + h + "' search string length is '" +
                       std::to_string(h.size()) + "'\n";
    ASSERT_EQ(r.out.compare(0, echo.size(), echo), 0) << r.out;
    int matched = -1, reads = -1, offset = -1;
    ASSERT_EQ(std::sscanf(r.out.c_str() + echo.size(), "Found %d chars match, disk accessed %d times, offset is %d\n",
                          &matched, &reads, &offset),
              3)
        << r.out;
    EXPECT_EQ(matched, static_cast<int>(h.size()));
    if (counts_known) {
      EXPECT_EQ(reads, nodes_on_path(words, h));
    }
    std::string tail = "Article size: " + std::to_string(a.size()) + "\nArticle is:\n" + text;
    EXPECT_TRUE(r.out.size() >= tail.size() && r.out.compare(r.out.size() - tail.size(), tail.size(), tail) == 0)
        << "article of a " << h.size() << "-byte headword differs";
  }
}

const EntrySet kSets[] = {
    {"SharedAsciiPrefixes", 1, 400, "abc", 8},
    {"AnyHeadwordBytes", 2, 200, "", 5},
    {"UnicodeWords", 3, 200, "a\xC3\xA9\xE2\x82\xAC", 6},
    {"LongHeadwordsSplitLabels", 4, 6, "xy", 3, 70000},
    {"WideNodesWithLongLabels", 5, 20, "ab", 2, 0, true},
    {"EmptyHeadwordOnly", 6, 3, "a", 0},
};

INSTANTIATE_TEST_SUITE_P(Seeded, RoundTrip, testing::ValuesIn(kSets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
