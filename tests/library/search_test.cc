// Prefix cursors and fuzzy searches against brute force over the same keys:
// seeded random key sets built by lexitab build, searched for prefixes,
// resumption points, limits and edit distances, and the cursor against the
// entries lexitab dump lists on files the builder never writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "damage.h"
#include "dict_image.h"
#include "edit_distance.h"
#include "inspect/dump.h"
#include "lexitab.h"
#include "run_program.h"

namespace {

using namespace std::string_literals;

// Keys with their articles, as the TSV gives them.
using Entries = std::map<std::string, std::string>;

struct KeySet {
  const char* name;
  std::string alphabet;  // bytes keys are made of
  int count;
  int max_length;
};

Entries random_entries(const KeySet& set, unsigned seed) {
  std::mt19937 random(seed);
  Entries entries;
  while (static_cast<int>(entries.size()) < set.count) {
    std::string key;
    int length = 1 + static_cast<int>(random() % static_cast<unsigned>(set.max_length));
    for (int i = 0; i < length; ++i) key.push_back(set.alphabet[random() % set.alphabet.size()]);
    entries[key] = "article of " + std::to_string(entries.size());
  }
  return entries;
}

std::string all_bytes_but_separators() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '\t' && b != '\n' && b != '\r') bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

void PrintTo(const KeySet& set, std::ostream* out) { *out << set.name; }

const KeySet kSets[] = {
    {"ThreeLettersDenselyShared", "abc", 400, 9},
    {"WordLikeUtf8", "aeiklmnorst\xC3\xA9\xC3\xBC", 600, 12},
    {"AnyByte", all_bytes_but_separators(), 300, 6},
    {"LongKeysSplitAcrossNodes", "ab", 60, 300},
};

class Searches : public testing::TestWithParam<KeySet> {
 protected:
  void SetUp() override {
    dir_ = make_scratch_dir();
    entries_ = random_entries(GetParam(), 97);
    for (const auto& [key, article] : entries_) keys_.push_back(key);
    std::string tsv;
    for (const auto& [key, article] : entries_) tsv += key + "\t" + article + "\n";
    write_file(dir_ + "/in.tsv", tsv);
    path_ = dir_ + "/dict.lexitab";
    ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "--keys", "exact", "-o", path_, dir_ + "/in.tsv"}).status, 0);
    ASSERT_EQ(lexitab_open(path_.c_str(), 0, &dict_, nullptr), LEXITAB_OK);
  }
  void TearDown() override {
    lexitab_close(dict_);
    remove_tree(dir_);
  }

  // What a cursor gives, key by key, checking each entry against a get.
  std::vector<std::string> cursor(const std::string& prefix, const std::string* after, std::size_t limit) {
    lexitab_cursor* c = nullptr;
    lexitab_fault f;
    EXPECT_EQ(lexitab_cursor_open(dict_, prefix.data(), prefix.size(), after ? after->data() : nullptr,
                                  after ? after->size() : 0, limit, LEXITAB_CURSOR_ARTICLES, &c, &f),
              LEXITAB_OK);
    std::vector<std::string> got;
    lexitab_key k;
    lexitab_status s;
    while ((s = lexitab_cursor_next(c, &k, &f)) == LEXITAB_OK) {
      std::string key(reinterpret_cast<const char*>(k.key), k.key_length);
      lexitab_entry e;
      EXPECT_EQ(lexitab_get(dict_, key.data(), key.size(), &e, nullptr), LEXITAB_OK) << key;
      EXPECT_EQ(e.article_offset, k.entry.article_offset) << key;
      EXPECT_EQ(std::string(k.article, k.article_length), entries_[key]) << key;
      got.push_back(key);
    }
    EXPECT_EQ(s, LEXITAB_END);
    EXPECT_EQ(lexitab_cursor_next(c, &k, &f), LEXITAB_END) << "a cursor at its end stays there";
    lexitab_cursor_close(c);
    return got;
  }

  std::vector<std::string> brute_prefix(const std::string& prefix, const std::string* after, std::size_t limit) {
    std::vector<std::string> want;
    for (const std::string& k : keys_) {  // in byte order, as std::map keeps them
      if (k.compare(0, prefix.size(), prefix) != 0 || (after && k <= *after)) continue;
      if (limit > 0 && want.size() == limit) break;
      want.push_back(k);
    }
    return want;
  }

  std::string dir_, path_;
  Entries entries_;
  std::vector<std::string> keys_;
  lexitab* dict_ = nullptr;
};

TEST_P(Searches, PrefixCursorGivesTheKeysInByteOrderFromWhereItWasLeft) {
  std::mt19937 random(5);
  std::vector<std::string> prefixes = {"", "\xff", "zzz"};
  for (int i = 0; i < 40; ++i) {
    const std::string& k = keys_[random() % keys_.size()];
    prefixes.push_back(k.substr(0, random() % (k.size() + 1)));
  }
  for (const std::string& prefix : prefixes) {
    for (std::size_t limit : {0u, 1u, 7u}) {
      EXPECT_EQ(cursor(prefix, nullptr, limit), brute_prefix(prefix, nullptr, limit)) << "prefix '" << prefix << "'";
      std::string after = keys_[random() % keys_.size()];
      if (random() % 2) after += "\x01";  // a point between keys
      EXPECT_EQ(cursor(prefix, &after, limit), brute_prefix(prefix, &after, limit))
          << "prefix '" << prefix << "' after '" << after << "'";
    }
  }
}

TEST_P(Searches, PagesOfACursorJoinUpToEveryKey) {
  std::vector<std::string> all;
  std::vector<std::string> page = cursor("", nullptr, 13);
  // A cursor that gave its starting point again would never run dry.
  while (!page.empty() && all.size() <= keys_.size()) {
    all.insert(all.end(), page.begin(), page.end());
    page = cursor("", &all.back(), 13);
  }
  EXPECT_EQ(all, keys_);
}

TEST_P(Searches, FuzzyFindsWhatBruteForceFindsClosestFirst) {
  std::mt19937 random(9);
  std::vector<std::string> queries = {"", "\xff\xfe"};
  for (int i = 0; i < 25; ++i) {
    std::string q = keys_[random() % keys_.size()];
    if (q.size() > LEXITAB_FUZZY_MAX_KEY) q.resize(LEXITAB_FUZZY_MAX_KEY);
    for (int edits = static_cast<int>(random() % 4); edits > 0 && !q.empty(); --edits) {
      std::size_t at = random() % q.size();
      switch (random() % 4) {
        case 0: q.erase(at, 1); break;
        case 1: q.insert(at, 1, GetParam().alphabet[random() % GetParam().alphabet.size()]); break;
        case 2:
          if (at + 1 < q.size()) std::swap(q[at], q[at + 1]);
          break;
        default: q[at] = GetParam().alphabet[random() % GetParam().alphabet.size()];
      }
    }
    queries.push_back(q);
  }
  for (const std::string& q : queries) {
    for (unsigned flags : {0u, LEXITAB_FUZZY_TRANSPOSITIONS}) {
    for (int distance = 0; distance <= LEXITAB_FUZZY_MAX_DISTANCE; ++distance) {
      for (std::size_t limit : {0u, 3u}) {
        std::vector<std::pair<int, std::string>> want;
        for (const std::string& k : keys_) {
          int d = flags != 0 ? edit_distance_with_swaps(q, k) : edit_distance(q, k);
          if (d <= distance) want.push_back({d, k});
        }
        std::sort(want.begin(), want.end());
        if (limit > 0 && want.size() > limit) want.resize(limit);
        std::vector<std::pair<int, std::string>> got;
        auto collect = [](void* context, const lexitab_key* k) {
          static_cast<std::vector<std::pair<int, std::string>>*>(context)->push_back(
              {k->distance, std::string(reinterpret_cast<const char*>(k->key), k->key_length)});
          return 0;
        };
        ASSERT_EQ(lexitab_fuzzy(dict_, q.data(), q.size(), distance, limit, flags, collect, &got, nullptr), LEXITAB_OK);
        EXPECT_EQ(got, want) << "query '" << q << "' distance " << distance << " limit " << limit << " flags " << flags;
      }
    }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeded, Searches, testing::ValuesIn(kSets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FuzzySearch, StopsWhenTheCallerSaysSoAndRefusesWhatItCannotDo) {
  DictImage image;
  std::int32_t b = image.node(image.article("b"));
  std::int32_t c = image.node(image.article("c"));
  image.set_root(image.node(0, {{"b", b}, {"c", c}}));
  lexitab* dict = nullptr;
  ASSERT_EQ(lexitab_open_memory(image.bytes().data(), image.bytes().size(), 0, &dict, nullptr), LEXITAB_OK);
  int calls = 0;
  auto stop = [](void* context, const lexitab_key*) { return ++*static_cast<int*>(context); };
  EXPECT_EQ(lexitab_fuzzy(dict, "a", 1, 1, 0, 0, stop, &calls, nullptr), LEXITAB_STOPPED);
  EXPECT_EQ(calls, 1);
  std::string too_long(LEXITAB_FUZZY_MAX_KEY + 1, 'a');
  EXPECT_EQ(lexitab_fuzzy(dict, too_long.data(), too_long.size(), 1, 0, 0, stop, &calls, nullptr), LEXITAB_E_ARGUMENT);
  EXPECT_EQ(lexitab_fuzzy(dict, "a", 1, 3, 0, 0, stop, &calls, nullptr), LEXITAB_E_ARGUMENT);
  EXPECT_EQ(calls, 1);
  lexitab_close(dict);
}

// The cursor from the first key, on any file: every key it gives is one a
// get finds at that node, in rising byte order, and every entry dump lists
// up to where it stopped is among them.
void expect_cursor_covers_dump(const std::string& what, const std::string& bytes) {
  lexitab* dict = nullptr;
  if (lexitab_open_memory(bytes.data(), bytes.size(), 0, &dict, nullptr) != LEXITAB_OK) return;
  lexitab_cursor* c = nullptr;
  lexitab_fault f;
  if (lexitab_cursor_open(dict, "", 0, nullptr, 0, 2000, LEXITAB_CURSOR_ARTICLES, &c, &f) != LEXITAB_OK) {
    lexitab_close(dict);
    return;  // the root cannot be read: dump lists nothing either
  }
  std::vector<std::string> got;
  lexitab_key k;
  lexitab_status s;
  int faults = 0;
  while ((s = lexitab_cursor_next(c, &k, &f)) != LEXITAB_END && faults < 10000) {
    if (s != LEXITAB_OK) {
      if (s == LEXITAB_E_ORDER || s == LEXITAB_E_WALK_BUDGET) break;
      ++faults;
      continue;
    }
    std::string key(reinterpret_cast<const char*>(k.key), k.key_length);
    lexitab_entry e;
    ASSERT_EQ(lexitab_get(dict, key.data(), key.size(), &e, nullptr), LEXITAB_OK) << what << ": " << key;
    ASSERT_EQ(e.node_offset, k.entry.node_offset) << what << ": " << key;
    if (!got.empty()) {
      ASSERT_LT(got.back(), key) << what;
    }
    got.push_back(key);
  }
  bool complete = s == LEXITAB_END && got.size() < 2000;
  for (const DumpEntry& entry : collect_entries(OpenDictionary::memory(bytes.data(), bytes.size())).entries) {
    if (!complete && (got.empty() || entry.headword > got.back())) break;
    EXPECT_TRUE(std::binary_search(got.begin(), got.end(), entry.headword))
        << what << ": dump lists '" << entry.headword << "', the cursor does not";
  }
  lexitab_cursor_close(c);
  lexitab_close(dict);
}

TEST(PrefixCursor, IrregularLabelsAreOrderedOrRefused) {
  // Labels out of order and sharing a first byte; "b" begins the later
  // "bz", so "bz" is never taken; an empty label first hides its siblings.
  DictImage image;
  std::int32_t hidden = image.node(image.article("hidden"));
  std::int32_t under_empty = image.node(image.article("under empty"));
  std::int32_t empty_first = image.node(image.article("e"), {{"", under_empty}, {"x", hidden}});
  std::int32_t ac = image.node(image.article("ac"), {{"q", empty_first}});
  std::int32_t ab = image.node(image.article("ab"));
  std::int32_t b = image.node(image.article("b"));
  image.set_root(image.node(0, {{"ac", ac}, {"ab", ab}, {"b", b}, {"bz", hidden}}));
  lexitab* dict = nullptr;
  ASSERT_EQ(lexitab_open_memory(image.bytes().data(), image.bytes().size(), 0, &dict, nullptr), LEXITAB_OK);
  lexitab_cursor* c = nullptr;
  ASSERT_EQ(lexitab_cursor_open(dict, "", 0, nullptr, 0, 0, 0, &c, nullptr), LEXITAB_OK);
  std::vector<std::string> got;
  lexitab_key k;
  while (lexitab_cursor_next(c, &k, nullptr) == LEXITAB_OK) got.emplace_back(reinterpret_cast<const char*>(k.key), k.key_length);
  lexitab_cursor_close(c);
  // "acq" ends at the node before the empty label: the node behind it
  // stands for "acq" too but no lookup ends there.
  EXPECT_EQ(got, (std::vector<std::string>{"ab", "ac", "acq", "b"}));
  lexitab_close(dict);
  expect_cursor_covers_dump("irregular", image.bytes());

  // "a" begins "ab", stored before it, and both are taken by some lookup:
  // keys below them interleave ("ab..." below "ab", "ac" below "a"), so no
  // order of children gives byte order, and the cursor says so.
  DictImage tangled;
  std::int32_t x = tangled.node(tangled.article("x"));
  tangled.set_root(tangled.node(0, {{"ab", x}, {"a", tangled.node(0, {{"c", x}})}}));
  ASSERT_EQ(lexitab_open_memory(tangled.bytes().data(), tangled.bytes().size(), 0, &dict, nullptr), LEXITAB_OK);
  lexitab_fault f;
  EXPECT_EQ(lexitab_cursor_open(dict, "", 0, nullptr, 0, 0, 0, &c, &f), LEXITAB_E_ORDER);
  EXPECT_EQ(f.offset, tangled.size() - (7 + 8 + 5));
  lexitab_close(dict);
}

TEST(PrefixCursor, CoversWhatDumpListsOnDamagedFiles) {
  std::string dir = make_scratch_dir();
  write_file(dir + "/in.tsv", generated_tsv(31, 400));
  ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "--keys", "exact", "-o", dir + "/d.lexitab", dir + "/in.tsv"}).status, 0);
  std::string file = read_file(dir + "/d.lexitab");
  remove_tree(dir);
  expect_cursor_covers_dump("sound", file);
  for (const Damaged& d : damage(file, 3, 150)) expect_cursor_covers_dump(d.what, d.bytes);
}

}  // namespace

namespace {

// A chain of nodes of about 60 KiB each, an article at every level: more
// than the 4 MiB of node copies a search keeps on its path, so that the
// deeper nodes are read again when the search comes back to them.
TEST(DeepPaths, NodesBeyondTheCopiesKeptAreReadAgain) {
  constexpr int kLevels = 80;
  constexpr std::size_t kLabel = 60000;
  DictImage image;
  std::vector<std::string> labels;
  for (int i = 0; i < kLevels; ++i) labels.push_back(std::string(kLabel, static_cast<char>('a' + i % 26)));
  std::int32_t below = image.node(image.article("level " + std::to_string(kLevels)));
  for (int i = kLevels - 1; i >= 0; --i) {
    below = image.node(image.article("level " + std::to_string(i)), {{labels[static_cast<std::size_t>(i)], below}});
  }
  image.set_root(below);
  std::vector<std::string> want{""};
  for (const std::string& l : labels) want.push_back(want.back() + l);

  std::string dir = make_scratch_dir();
  std::string path = dir + "/deep.lexitab";
  image.write(path);
  for (unsigned flags : {0u, unsigned{LEXITAB_OPEN_KEEP_NODES}}) {
    lexitab* dict = nullptr;
    ASSERT_EQ(lexitab_open(path.c_str(), flags, &dict, nullptr), LEXITAB_OK);
    lexitab_cursor* c = nullptr;
    ASSERT_EQ(lexitab_cursor_open(dict, "", 0, nullptr, 0, 0, LEXITAB_CURSOR_ARTICLES, &c, nullptr), LEXITAB_OK);
    std::vector<std::string> got;
    lexitab_key k;
    lexitab_status s;
    while ((s = lexitab_cursor_next(c, &k, nullptr)) == LEXITAB_OK) {
      EXPECT_EQ(std::string(k.article), "level " + std::to_string(got.size()));
      got.emplace_back(reinterpret_cast<const char*>(k.key), k.key_length);
    }
    EXPECT_EQ(s, LEXITAB_END);
    lexitab_cursor_close(c);
    EXPECT_TRUE(got == want) << "keys given: " << got.size() << " of " << want.size();

    struct Depths {
      std::vector<std::size_t> path_lengths;
      int left = 0;
    } depths;
    lexitab_visitor visitor = {[](void* context, const lexitab_node* node) {
                                 static_cast<Depths*>(context)->path_lengths.push_back(node->path_length);
                                 return LEXITAB_VISIT_CONTINUE;
                               },
                               [](void* context, const lexitab_node*) { ++static_cast<Depths*>(context)->left; },
                               nullptr};
    ASSERT_EQ(lexitab_traverse(dict, &visitor, &depths, nullptr), LEXITAB_OK);
    ASSERT_EQ(depths.path_lengths.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(depths.path_lengths[i], want[i].size());
    EXPECT_EQ(depths.left, kLevels + 1);
    lexitab_close(dict);
  }
  remove_tree(dir);
}

}  // namespace
