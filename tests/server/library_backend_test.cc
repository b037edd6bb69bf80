// The databases of lexitab serve over dictionaries lexitab build made:
// definitions and matches in every key form, entries told apart where
// they share a record, files without an entry table, damaged tables,
// descriptions, and reopening.
#include "server/library_backend.h"

#include <gtest/gtest.h>

#include <regex.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "keys/case_fold.h"
#include "dictfile/byte_order.h"
#include "dictfile/entry_table.h"
#include "lexitab.h"
#include "query/match.h"
#include "query/patterns.h"
#include "edit_distance.h"
#include "keys/inflections.h"
#include "run_program.h"
#include "toy_language.h"
#include "trie_image.h"

namespace {

using Defs = std::vector<std::pair<std::string, std::string>>;  // headword, text
using Names = std::vector<std::string>;

// apple and Apple share the key 'apple'; apples is an alias of apple; foo
// and baz have byte-identical articles, so one record holds both.
const std::string kWords =
    "apple\tA round fruit.\n"
    "Apple\tA computer company.\n"
    "apples\t\\=apple\n"
    "caf\xC3\xA9\tA small restaurant.\n"
    "foo\tSee bar.\n"
    "baz\tSee bar.\n"
    "M\xC3\xBC" "de\tTired.\n";

const std::string kApple = "A round fruit.", kCompany = "A computer company.";

// The whole text of a definition, read as the server reads it.
std::string whole_text(const Definition& d) {
  std::string text(static_cast<std::size_t>(d.text_length), '\0');
  std::string error;
  EXPECT_TRUE(d.read_text(0, text.data(), text.size(), &error)) << d.headword << ": " << error;
  return text;
}

class LibraryBackendTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = make_scratch_dir(); }
  void TearDown() override { remove_tree(dir_); }

  // Builds `tsv` into DIR/NAME.lexitab with the options given.
  std::string build(const std::string& name, const std::string& tsv, std::vector<std::string> options = {}) {
    std::string path = dir_ + "/" + name + ".lexitab";
    write_file(dir_ + "/" + name + ".tsv", tsv);
    std::vector<std::string> argv{LEXITAB_BINARY, "build", "-q", "-o", path};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir_ + "/" + name + ".tsv");
    ProgramResult r = run_program(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
  }

  static Defs define(LibraryBackend& backend, const std::string& word, std::size_t db = 0) {
    DefineResult r = backend.define(db, word);
    EXPECT_EQ(r.error, "") << word;
    Defs defs;
    for (const Definition& d : r.definitions) defs.emplace_back(d.headword, whole_text(d));
    return defs;
  }

  static Names match(LibraryBackend& backend, MatchKind s, const std::string& word, std::size_t limit = 1000) {
    MatchResult r = backend.match(0, s, word, limit);
    EXPECT_EQ(r.error, "") << word;
    return r.keys;
  }

  void every_strategy_against_a_brute_force_reference(bool key_list);

  std::string dir_;
};

bool icu() { return case_folding_available(); }

struct DefineCase {
  std::string word;
  Defs defs;
  bool needs_icu;
};

TEST_F(LibraryBackendTest, DefineFindsEveryKeyFormAndTellsEntriesApart) {
  LibraryBackend backend;
  std::string error;
  ASSERT_TRUE(backend.open({build("fruit", kWords)}, &error)) << error;
  const DefineCase cases[] = {
      // The typed form's entries first, its own headword first among them.
      {"apple", {{"apple", kApple}, {"Apple", kCompany}}, true},
      {"Apple", {{"Apple", kCompany}, {"apple", kApple}}, true},
      {"APPLE", {{"apple", kApple}, {"Apple", kCompany}}, true},
      // An alias gives its entry under the entry's headword.
      {"apples", {{"apple", kApple}}, false},
      {"cafe", {{"caf\xC3\xA9", "A small restaurant."}}, true},
      {"CAF\xC3\x89", {{"caf\xC3\xA9", "A small restaurant."}}, true},
      {"mude", {{"M\xC3\xBC" "de", "Tired."}}, true},
      // One record holds both articles; each key gives its own entry only.
      {"foo", {{"foo", "See bar."}}, false},
      {"baz", {{"baz", "See bar."}}, false},
      {"pear", {}, false},
      {"", {}, false},
  };
  for (const DefineCase& c : cases) {
    if (c.needs_icu && !icu()) continue;
    EXPECT_EQ(define(backend, c.word), c.defs) << c.word;
  }
}

// A word found only by stemming it, in the language the file's header
// names: the server's DEFINE stems as lexitab define does.
TEST_F(LibraryBackendTest, AWordNothingElseFindsIsStemmed) {
  if (!inflections_available()) GTEST_SKIP() << "built without Hunspell";
  std::string hunspell = write_toy_language(dir_);
  RunOptions env;
  env.environment = {"DICPATH=" + hunspell, "XDG_CACHE_HOME=" + dir_ + "/cache"};
  std::string path = dir_ + "/qq.lexitab";
  write_file(dir_ + "/qq.tsv", "walk\tto go on foot\nbaby\ta small child\n");
  ProgramResult r = run_program({LEXITAB_BINARY, "build", "-q", "--language", "qq", "-o", path, dir_ + "/qq.tsv"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  const char* saved = std::getenv("DICPATH");
  std::string before = saved != nullptr ? saved : "";
  setenv("DICPATH", hunspell.c_str(), 1);
  LibraryBackend backend;
  std::string error;
  bool opened = backend.open({path}, &error);
  if (saved != nullptr) {
    setenv("DICPATH", before.c_str(), 1);
  } else {
    unsetenv("DICPATH");
  }
  ASSERT_TRUE(opened) << error;
  EXPECT_EQ(define(backend, "babies"), (Defs{{"baby", "a small child"}}));
  EXPECT_EQ(define(backend, "unwalk"), (Defs{{"walk", "to go on foot"}}));
  EXPECT_EQ(define(backend, "unbaby"), Defs{});
}

struct MatchCase {
  MatchKind strategy;
  std::string word;
  std::size_t limit;
  Names names;
  bool needs_icu;
};

TEST_F(LibraryBackendTest, MatchGivesTheNamesStoredUnderTheKeysFound) {
  LibraryBackend backend;
  std::string error;
  ASSERT_TRUE(backend.open({build("fruit", kWords)}, &error)) << error;
  const std::string cafe = "caf\xC3\xA9", mude = "M\xC3\xBC" "de";
  const MatchCase cases[] = {
      {MatchKind::exact, "apple", 1000, {"apple", "Apple"}, true},
      {MatchKind::exact, "APPLES", 1000, {"apples"}, true},
      {MatchKind::exact, "baz", 1000, {"baz"}, false},
      {MatchKind::exact, "pear", 1000, {}, false},
      // Keys in byte order, each giving the names stored under it once.
      {MatchKind::prefix, "app", 1000, {"apple", "Apple", "apples"}, true},
      {MatchKind::prefix, "APP", 1000, {"apple", "Apple", "apples"}, true},
      {MatchKind::prefix, "", 1000, {"Apple", mude, "apple", "apples", "baz", cafe, "foo"}, true},
      {MatchKind::prefix, "", 3, {"Apple", mude, "apple"}, true},
      {MatchKind::prefix, "b", 1000, {"baz"}, false},
      {MatchKind::prefix, "x", 1000, {}, false},
      {MatchKind::lev, "aple", 1000, {"apple", "Apple"}, true},
      {MatchKind::lev, "aple", 1, {"apple"}, true},
      {MatchKind::lev, "caff", 1000, {cafe}, true},
      {MatchKind::lev, "fo", 1000, {"foo"}, false},
      {MatchKind::lev, "fooo", 1000, {"foo"}, false},
      {MatchKind::lev, "quux", 1000, {}, false},
      {MatchKind::lev, std::string(300, 'a'), 1000, {}, false},
  };
  for (const MatchCase& c : cases) {
    if (c.needs_icu && !icu()) continue;
    EXPECT_EQ(match(backend, c.strategy, c.word, c.limit), c.names)
        << static_cast<int>(c.strategy) << " '" << c.word << "' limit " << c.limit;
  }
}

TEST_F(LibraryBackendTest, EveryAliasGivesItsOwnEntryInATableOfSeveralBlocks) {
  // 1200 entries, each with an alias; every fourth shares its text with
  // the others of its kind, so that one record holds 300 entries, more
  // than a block of rows, and the table has five blocks. An alias found
  // without the table would name itself, not its entry.
  const int count = 1200;
  std::string tsv;
  auto article = [](int i) { return i % 4 == 0 ? std::string("Shared text.") : "Article " + std::to_string(i) + "."; };
  char word[16], alias[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(word, sizeof word, "k%05d", i);
    std::snprintf(alias, sizeof alias, "a%05d", i);
    tsv += std::string(word) + "\t" + article(i) + "\n" + alias + "\t\\=" + word + "\n";
  }
  LibraryBackend backend;
  std::string error;
  ASSERT_TRUE(backend.open({build("many", tsv, {"--keys", "exact"})}, &error)) << error;
  int wrong = 0;
  for (int i = 0; i < count; ++i) {
    std::snprintf(word, sizeof word, "k%05d", i);
    std::snprintf(alias, sizeof alias, "a%05d", i);
    Defs got = define(backend, alias);
    if (got != Defs{{word, article(i)}} && ++wrong <= 5) {
      ADD_FAILURE() << alias << " gives " << (got.empty() ? "nothing" : got[0].first + ": " + got[0].second);
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(match(backend, MatchKind::prefix, "a0119"), (Names{"a01190", "a01191", "a01192", "a01193", "a01194",
                                                                    "a01195", "a01196", "a01197", "a01198", "a01199"}));
}

TEST_F(LibraryBackendTest, OnlyTheKeyFormsTheHeaderNamesAreTried) {
  LibraryBackend exact, folded;
  std::string error;
  ASSERT_TRUE(exact.open({build("exact", kWords, {"--keys", "exact"})}, &error)) << error;
  EXPECT_EQ(define(exact, "apple"), (Defs{{"apple", kApple}}));
  EXPECT_EQ(define(exact, "Apple"), (Defs{{"Apple", kCompany}}));
  EXPECT_EQ(define(exact, "APPLE"), Defs{});
  EXPECT_EQ(match(exact, MatchKind::prefix, "app"), (Names{"apple", "apples"}));
  if (!icu()) return;
  // Folded keys alone: the typed form finds nothing, its folded form both.
  ASSERT_TRUE(folded.open({build("folded", kWords, {"--fold-case"})}, &error)) << error;
  EXPECT_EQ(define(folded, "Apple"), (Defs{{"apple", kApple}, {"Apple", kCompany}}));
  EXPECT_EQ(define(folded, "cafe"), Defs{});
  EXPECT_EQ(match(folded, MatchKind::exact, "APPLE"), (Names{"apple", "Apple"}));
}

TEST_F(LibraryBackendTest, AFileWithoutEntryTableGivesItsKeysAsHeadwords) {
  // An earlier writer's file: a tree of two keys and no description.
  write_file(dir_ + "/old.lexitab", trie_image({{"hi", "Hello."}, {"ho", "Ho."}}).bytes());
  LibraryBackend backend;
  std::string error;
  ASSERT_TRUE(backend.open({dir_ + "/old.lexitab"}, &error)) << error;
  EXPECT_EQ(define(backend, "hi"), (Defs{{"hi", "Hello."}}));
  EXPECT_EQ(define(backend, "HI"), Defs{}) << "exact keys only";
  EXPECT_EQ(match(backend, MatchKind::prefix, "h"), (Names{"hi", "ho"}));
  EXPECT_EQ(match(backend, MatchKind::lev, "ha"), (Names{"hi", "ho"}));
  EXPECT_EQ(backend.databases()[0].name, "old");
}

// The entry table's place, from the header's description.
lexitab_info info_of(const std::string& path) {
  lexitab* dict = nullptr;
  lexitab_info info{};
  EXPECT_EQ(lexitab_open(path.c_str(), 0, &dict, nullptr), LEXITAB_OK);
  lexitab_get_info(dict, &info);
  lexitab_close(dict);
  return info;
}

TEST_F(LibraryBackendTest, ADamagedEntryTableIsAnErrorNeverACrash) {
  struct Damage {
    const char* what;
    // Changes the table's bytes (its whole region).
    void (*apply)(std::string& table, const EntryTableHead& head);
  };
  const Damage damages[] = {
      {"pieces name entries past the last",
       [](std::string& t, const EntryTableHead& head) {
         for (std::uint32_t i = 0; i < head.piece_count; ++i) {
           auto* p = reinterpret_cast<unsigned char*>(&t[ENTRY_TABLE_HEAD_SIZE + ENTRY_ROW_SIZE * head.entry_count +
                                                        PIECE_ROW_SIZE * i + 8]);
           encode_i32le(p, 0x7FFFFFF0);
         }
       }},
      {"articles longer than their records",
       [](std::string& t, const EntryTableHead& head) {
         for (std::uint32_t i = 0; i < head.entry_count; ++i) {
           encode_i32le(reinterpret_cast<unsigned char*>(&t[ENTRY_TABLE_HEAD_SIZE + ENTRY_ROW_SIZE * i + 8]), 100000);
         }
       }},
      {"names outside the text",
       [](std::string& t, const EntryTableHead& head) {
         for (std::uint32_t i = 0; i < head.entry_count; ++i) {
           encode_i32le(reinterpret_cast<unsigned char*>(&t[ENTRY_TABLE_HEAD_SIZE + ENTRY_ROW_SIZE * i]), 0x10000000);
         }
       }},
  };
  std::string path = build("fruit", kWords);
  const std::string good = read_file(path);
  lexitab_info info = info_of(path);
  for (const Damage& d : damages) {
    std::string bytes = good;
    std::string table = bytes.substr(static_cast<std::size_t>(info.entry_table_offset),
                                     static_cast<std::size_t>(info.entry_table_length));
    EntryTableHead head = decode_entry_table_head(reinterpret_cast<const unsigned char*>(table.data()));
    d.apply(table, head);
    bytes.replace(static_cast<std::size_t>(info.entry_table_offset), table.size(), table);
    write_file(path, bytes);
    LibraryBackend backend;
    std::string error;
    ASSERT_TRUE(backend.open({path}, &error)) << d.what << ": " << error;
    // Both name the damaged row, which lies inside the table.
    auto names_a_row = [&](const std::string& message) {
      const std::string prefix = "the entry table is damaged at offset ";
      if (message.rfind(prefix, 0) != 0) return false;
      long long at = std::atoll(message.c_str() + prefix.size());
      return at > info.entry_table_offset && at < info.entry_table_offset + info.entry_table_length;
    };
    DefineResult r = backend.define(0, "foo");
    EXPECT_TRUE(r.definitions.empty()) << d.what;
    EXPECT_TRUE(names_a_row(r.error)) << d.what << ": " << r.error;
    MatchResult m = backend.match(0, MatchKind::prefix, "", 1000);
    EXPECT_TRUE(m.keys.empty()) << d.what;
    EXPECT_TRUE(names_a_row(m.error)) << d.what << ": " << m.error;
  }
}

TEST_F(LibraryBackendTest, ATableThatCannotBeUsedIsServedWithoutIt) {
  // 600 entries with an alias each: more pieces than one block of rows.
  std::string tsv;
  char word[16], alias[16];
  for (int i = 0; i < 600; ++i) {
    std::snprintf(word, sizeof word, "k%05d", i);
    std::snprintf(alias, sizeof alias, "a%05d", i);
    tsv += std::string(word) + "\tArticle " + std::to_string(i) + ".\n" + alias + "\t\\=" + word + "\n";
  }
  struct Damage {
    const char* what;
    void (*apply)(unsigned char* table, const EntryTableHead& head);
  };
  const Damage damages[] = {
      {"one more entry than the region holds",
       [](unsigned char* t, const EntryTableHead& head) { encode_i32le(t, static_cast<std::int32_t>(head.entry_count + 1)); }},
      {"one more piece than the region holds",
       [](unsigned char* t, const EntryTableHead& head) {
         encode_i32le(t + 4, static_cast<std::int32_t>(head.piece_count + 1));
       }},
      {"a text area one byte short",
       [](unsigned char* t, const EntryTableHead& head) {
         encode_i32le(t + 8, static_cast<std::int32_t>(head.text_length - 1));
       }},
  };
  std::string path = build("many", tsv, {"--keys", "exact"});
  const std::string good = read_file(path);
  lexitab_info info = info_of(path);
  LibraryBackend intact;
  std::string error;
  ASSERT_TRUE(intact.open({path}, &error)) << error;
  EXPECT_EQ(define(intact, "a00001"), (Defs{{"k00001", "Article 1."}})) << "the table names the alias's entry";
  for (const Damage& d : damages) {
    std::string bytes = good;
    auto* table = reinterpret_cast<unsigned char*>(&bytes[static_cast<std::size_t>(info.entry_table_offset)]);
    d.apply(table, decode_entry_table_head(table));
    write_file(path, bytes);
    LibraryBackend backend;
    ASSERT_TRUE(backend.open({path}, &error)) << d.what << ": " << error;
    // Keys stand for headwords: an alias shows its record under its own name.
    EXPECT_EQ(define(backend, "a00001"), (Defs{{"a00001", "Article 1."}})) << d.what;
    EXPECT_EQ(match(backend, MatchKind::prefix, "a0000"),
              (Names{"a00000", "a00001", "a00002", "a00003", "a00004", "a00005", "a00006", "a00007", "a00008", "a00009"}))
        << d.what;
  }

  // Pieces out of the order of their records are not seen at start: a
  // search among them may miss a key's entries, and the key then stands
  // for its own name, but every alias still gives its own article.
  std::string bytes = good;
  auto* table = reinterpret_cast<unsigned char*>(&bytes[static_cast<std::size_t>(info.entry_table_offset)]);
  encode_i32le(table + ENTRY_TABLE_HEAD_SIZE + ENTRY_ROW_SIZE * decode_entry_table_head(table).entry_count, 0x7FFFFFF0);
  write_file(path, bytes);
  LibraryBackend unordered;
  ASSERT_TRUE(unordered.open({path}, &error)) << error;
  for (int i = 0; i < 600; ++i) {
    std::snprintf(word, sizeof word, "k%05d", i);
    std::snprintf(alias, sizeof alias, "a%05d", i);
    DefineResult r = unordered.define(0, alias);
    ASSERT_EQ(r.error, "") << alias;
    ASSERT_EQ(r.definitions.size(), 1u) << alias;
    EXPECT_TRUE(r.definitions[0].headword == word || r.definitions[0].headword == alias) << r.definitions[0].headword;
    EXPECT_EQ(whole_text(r.definitions[0]), "Article " + std::to_string(i) + ".") << alias;
  }
}

TEST_F(LibraryBackendTest, NamesAreReadForAtMostRecordEntriesMaxEntriesOfOneRecord) {
  // Entries with byte-identical articles share one record. Up to the
  // limit, an alias gives its entry's headword; past it, no names are read
  // and the alias stands for itself.
  for (std::size_t count : {RECORD_ENTRIES_MAX, RECORD_ENTRIES_MAX + 1}) {
    std::string tsv;
    char word[32];
    for (std::size_t i = 0; i < count; ++i) {
      std::snprintf(word, sizeof word, "w%05zu", i);
      tsv += std::string(word) + "\tThe same.\n";
    }
    tsv += "alias\t\\=w00007\n";
    LibraryBackend backend;
    std::string error;
    ASSERT_TRUE(backend.open({build("same", tsv, {"--keys", "exact"})}, &error)) << error;
    const std::string expected = count <= RECORD_ENTRIES_MAX ? "w00007" : "alias";
    EXPECT_EQ(define(backend, "alias"), (Defs{{expected, "The same."}})) << count << " entries";
    EXPECT_EQ(match(backend, MatchKind::exact, "alias"), Names{"alias"}) << count << " entries";
  }
}

// Bytes this process has read from files so far (read and pread), or -1.
long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// A request reads each entry's names once, however many of its keys it
// meets: MATCH of 1000 aliases of one entry, and lexitab match --json of
// 1000 keys with their headwords, read less than twice the file (each
// key's record still costs a block of piece rows), where reading the
// entry's names again for each key read 30 to 700 times the file. No
// request reads more names than the entry table holds: rows that all name
// the whole text area (no builder writes that) end it with the table's
// fault.
TEST_F(LibraryBackendTest, NoRequestReadsAnEntrysNamesOncePerKey) {
  if (bytes_read() < 0) GTEST_SKIP() << "no /proc/self/io here";
  std::string aliases = "x\tThe entry of many names.\n", own, several;
  char word[16];
  for (int i = 0; i < 20000; ++i) {
    std::snprintf(word, sizeof word, "a%05d", i);
    aliases += std::string(word) + "\t\\=x\n";
    own += std::string(word) + "\tIts own article.\n";
  }
  for (int i = 0; i < 500; ++i) {
    std::snprintf(word, sizeof word, "w%04d", i);
    several += std::string(word) + "\tArticle " + std::to_string(i) + ".\n";
    for (int a = 0; a < 10; ++a) several += std::string(word) + "-" + std::to_string(a) + "\t\\=" + word + "\n";
  }
  struct Case {
    const char* what;
    std::string tsv;
    bool whole_area;  // every row names the whole text area
    const char* prefix;
  } cases[] = {
      {"one entry of 20,000 aliases", aliases, false, "a"},
      {"aliases that are headwords too", aliases + own, false, "a"},
      {"rows naming the whole text area", several, true, "w"},
  };
  for (const Case& c : cases) {
    std::string path = build("names", c.tsv);
    lexitab_info info = info_of(path);
    std::string bytes = read_file(path);
    if (c.whole_area) {
      auto* table = reinterpret_cast<unsigned char*>(&bytes[static_cast<std::size_t>(info.entry_table_offset)]);
      EntryTableHead head = decode_entry_table_head(table);
      for (std::uint32_t e = 0; e < head.entry_count; ++e) {
        unsigned char* row = table + ENTRY_TABLE_HEAD_SIZE + ENTRY_ROW_SIZE * e;
        encode_entry_row(row, {0, head.text_length, decode_entry_row(row).article_length, decode_entry_row(row).piece});
      }
      write_file(path, bytes);
    }
    const long long file_size = static_cast<long long>(bytes.size());
    LibraryBackend backend;
    std::string error;
    ASSERT_TRUE(backend.open({path}, &error)) << error;
    long long before = bytes_read();
    MatchResult m = backend.match(0, MatchKind::prefix, c.prefix, 1000);
    EXPECT_LT(bytes_read() - before, 2 * file_size) << c.what << ": MATCH";
    if (c.whole_area) {
      EXPECT_EQ(m.error.rfind("the entry table is damaged at offset ", 0), 0u) << c.what << ": " << m.error;
    } else {
      EXPECT_EQ(m.error, "") << c.what;
      ASSERT_EQ(m.keys.size(), 1000u) << c.what;
      EXPECT_EQ(m.keys[999], "a00999") << c.what;
    }

    lexitab* dict = nullptr;
    ASSERT_EQ(lexitab_open(path.c_str(), 0, &dict, nullptr), LEXITAB_OK);
    KeyDeriver deriver;
    MatchOptions options;
    options.kind = MatchKind::prefix;
    options.limit = 1000;
    options.headwords = true;
    std::size_t given = 0;
    lexitab_fault fault{};
    before = bytes_read();
    lexitab_status s = match_word(
        dict, c.prefix, options, deriver,
        [&](const Match& match) {
          ++given;
          EXPECT_TRUE(c.whole_area || match.headwords.back() == "x") << c.what << ": " << match.key;
          return true;
        },
        &fault);
    EXPECT_LT(bytes_read() - before, 2 * file_size) << c.what << ": match_word";
    EXPECT_EQ(s, c.whole_area ? LEXITAB_E_ENTRY_TABLE : LEXITAB_OK) << c.what;
    if (!c.whole_area) {
      EXPECT_EQ(given, 1000u) << c.what;
    }
    lexitab_close(dict);
  }
}

TEST_F(LibraryBackendTest, DatabasesAreNamedByFileOrSingleWordNameAndDescribedByTheHeader) {
  LibraryBackend backend;
  std::string error;
  ASSERT_TRUE(backend.open({build("fruit", kWords, {"--name", "Fruit and Computers", "--description",
                                                     "Words\nof two kinds\n"}),
                            build("other", kWords, {"--name", "fruit"}), build("plain", kWords)},
                           &error))
      << error;
  const std::vector<DatabaseInfo>& dbs = backend.databases();
  ASSERT_EQ(dbs.size(), 3u);
  EXPECT_EQ(dbs[0].name, "fruit");
  EXPECT_EQ(dbs[0].description, "Fruit and Computers");
  EXPECT_EQ(dbs[0].info.rfind("Words\nof two kinds\n\nfruit: 6 entries, ", 0), 0u) << dbs[0].info;
  EXPECT_EQ(dbs[1].name, "fruit-2") << "a single word names the database, made unique";
  EXPECT_EQ(dbs[1].description, "fruit");
  EXPECT_EQ(dbs[2].name, "plain");
  EXPECT_EQ(dbs[2].description, "plain") << "no name nor description: the database's name";
}

TEST_F(LibraryBackendTest, AFileThatCannotBeServedStopsTheOpen) {
  write_file(dir_ + "/zeros.lexitab", std::string(2048, '\0'));
  const std::pair<std::string, std::string> cases[] = {
      {dir_ + "/missing.lexitab", "missing.lexitab: cannot open the file: No such file or directory"},
      {dir_ + "/zeros.lexitab", "zeros.lexitab: unsupported dictionary version 0.0"},
      {dir_, ": not a regular file"},
  };
  std::string good = build("fruit", kWords);
  for (const auto& [path, message] : cases) {
    LibraryBackend backend;
    std::string error;
    EXPECT_FALSE(backend.open({good, path}, &error)) << path;
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_TRUE(backend.databases().empty()) << "nothing is served";
  }
}

TEST_F(LibraryBackendTest, ReopenTakesARebuiltFileAndKeepsTheOldOneWhenItFails) {
  std::string path = build("fruit", kWords);
  LibraryBackend backend;
  std::string error;
  ASSERT_TRUE(backend.open({path}, &error)) << error;
  build("fruit", "apple\tA rebuilt fruit.\n", {"--name", "Rebuilt Fruit"});
  std::vector<ReopenOutcome> outcomes = backend.reopen();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].reopened) << outcomes[0].message;
  EXPECT_EQ(define(backend, "apple"), (Defs{{"apple", "A rebuilt fruit."}}));
  EXPECT_EQ(backend.databases()[0].name, "fruit");
  EXPECT_EQ(backend.databases()[0].description, "Rebuilt Fruit") << "the description is read again";

  ASSERT_EQ(std::remove(path.c_str()), 0);
  outcomes = backend.reopen();
  EXPECT_FALSE(outcomes[0].reopened);
  EXPECT_NE(outcomes[0].message.find("No such file"), std::string::npos) << outcomes[0].message;
  EXPECT_EQ(define(backend, "apple"), (Defs{{"apple", "A rebuilt fruit."}})) << "the old handle serves on";
}

}  // namespace

namespace {

// Headwords whose keys are themselves (--keys exact), so that the names a
// MATCH gives are the headwords a brute-force pass over them picks.
const std::vector<std::string> kStrategyWords = {
    "Robert",        "Rupert",         "Rubin",       "Ashcraft",     "hack",         "hacker",
    "hacker ethic",  "hack mode",      "display hack", "nethack",     "un*x",         "clone-and-hack",
    "Conception",    "Deception",      "reception",   "Receive",      "relieve",      "Visa",
    "visa card",     "abab",           "aXbX",        "tic-tac-toe",  std::string(40, 'a'),
    std::string(24, 'a') + "c",
};

// The words of a key as dictd splits them: runs of letters, digits and
// bytes beyond ASCII.
std::vector<std::string> words_of(const std::string& key) {
  std::vector<std::string> words(1);
  for (char c : key) {
    if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) {
      words.back() += c;
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

bool posix_match(const std::string& pattern, const std::string& key, int flags) {
  regex_t re;
  if (regcomp(&re, pattern.c_str(), flags | REG_ICASE | REG_NOSUB) != 0) return false;
  bool hit = regexec(&re, key.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return hit;
}

struct StrategyCase {
  MatchKind kind;
  std::string word;
  // The reference: whether a headword matches; null: `expected` is given.
  std::function<bool(const std::string&)> matches;
  Names expected;  // in byte order
};

}  // namespace

// Every strategy dictd offers, against a brute-force pass over the same
// headwords; hostile patterns give what they match within their bounds.
// The same from a file that carries its key list, which the server reads
// from the file at each request instead of holding the keys.
TEST_F(LibraryBackendTest, EveryStrategyAgainstABruteForceReference) {
  for (bool key_list : {false, true}) {
    SCOPED_TRACE(key_list ? "with --key-list" : "keys held in memory");
    every_strategy_against_a_brute_force_reference(key_list);
  }
}

void LibraryBackendTest::every_strategy_against_a_brute_force_reference(bool key_list) {
  std::string tsv;
  for (const std::string& w : kStrategyWords) tsv += w + "\tThe article of " + w + ".\n";
  LibraryBackend backend;
  std::string error;
  std::vector<std::string> options = {"--keys", "exact"};
  if (key_list) options.push_back("--key-list");
  ASSERT_TRUE(backend.open({build("strategies", tsv, options)}, &error)) << error;
  if (key_list) {
    EXPECT_EQ(backend.keys_held(0), 0u);
  } else {
    EXPECT_GT(backend.keys_held(0), 0u);
  }
  auto has = [](std::string w) { return [w](const std::string& k) { return k.find(w) != std::string::npos; }; };
  auto ends = [](std::string w) {
    return [w](const std::string& k) { return k.size() >= w.size() && k.compare(k.size() - w.size(), w.size(), w) == 0; };
  };
  auto ere = [](std::string p) { return [p](const std::string& k) { return posix_match(p, k, REG_EXTENDED); }; };
  auto bre = [](std::string p) { return [p](const std::string& k) { return posix_match(p, k, 0); }; };
  auto word_at = [](std::string w, int where) {
    return [w, where](const std::string& k) {
      std::vector<std::string> words = words_of(k);
      if (words.empty()) return false;
      if (where < 0) return words.back() == w;
      if (where > 0) return words.front() == w;
      return std::find(words.begin(), words.end(), w) != words.end();
    };
  };
  auto lev = [](std::string w) { return [w](const std::string& k) { return edit_distance_with_swaps(w, k) <= 1; }; };
  const std::string many_a(40, 'a');
  std::vector<StrategyCase> cases = {
      {MatchKind::substring, "ack", has("ack"), {}},
      {MatchKind::substring, "ception", has("ception"), {}},
      {MatchKind::substring, "zzz", has("zzz"), {}},
      {MatchKind::suffix, "hack", ends("hack"), {}},
      {MatchKind::suffix, "ception", ends("ception"), {}},
      {MatchKind::regexp, "^hack.*r$", bre("^hack.*r$"), {}},
      {MatchKind::regexp, "\\(ab\\)\\1", bre("\\(ab\\)\\1"), {}},
      {MatchKind::regexp, "^[r-v][a-z]*e$", bre("^[r-v][a-z]*e$"), {}},
      {MatchKind::regexp, "ROBERT", bre("ROBERT"), {}},
      {MatchKind::regexp, "\\(", nullptr, {}},  // does not compile: no match, no error
      {MatchKind::word, "hack", word_at("hack", 0), {}},
      {MatchKind::word, "x", word_at("x", 0), {}},
      {MatchKind::first, "hack", word_at("hack", 1), {}},
      {MatchKind::last, "hack", word_at("hack", -1), {}},
      {MatchKind::last, "toe", word_at("toe", -1), {}},
      {MatchKind::lev, "recieve", lev("recieve"), {}},
      {MatchKind::lev, "hackr", lev("hackr"), {}},
      // Soundex codes as dictd gives them: R163, R150, A226.
      {MatchKind::soundex, "Rupert", nullptr, {"Robert", "Rupert"}},
      {MatchKind::soundex, "rbn", nullptr, {"Rubin"}},
      {MatchKind::soundex, "Ashcroft", nullptr, {"Ashcraft"}},
      {MatchKind::soundex, "123", nullptr, {}},
      // SKIP#COUNT#PREFIX, in byte order; a word without two '#' is a prefix.
      {MatchKind::nprefix, "1#2#hack", nullptr, {"hack mode", "hacker"}},
      {MatchKind::nprefix, "0#1#hack", nullptr, {"hack"}},
      {MatchKind::nprefix, "9#9#hack", nullptr, {}},
      {MatchKind::nprefix, "hacker", nullptr, {"hacker", "hacker ethic"}},
  };
  if (re_available()) {
    cases.push_back({MatchKind::re, "^hack.*r$", ere("^hack.*r$"), {}});
    cases.push_back({MatchKind::re, "(ab){2}|X.X$", ere("(ab){2}|X.X$"), {}});
    cases.push_back({MatchKind::re, "^(a+)+c$", ere("^(a+)+c$"), {}});  // a backtracking engine's worst case
    cases.push_back({MatchKind::re, "(", nullptr, {}});
  }
  std::vector<std::string> sorted = kStrategyWords;
  std::sort(sorted.begin(), sorted.end());
  // regexp matches in a child process.
  const bool forks = programs_can_fork_and_thread();
  for (const StrategyCase& c : cases) {
    if (c.kind == MatchKind::regexp && !forks) continue;
    Names expected = c.expected;
    if (c.matches) {
      for (const std::string& w : sorted) {
        if (c.matches(w)) expected.push_back(w);
      }
    }
    Names got = match(backend, c.kind, c.word);
    if (c.kind == MatchKind::lev) std::sort(got.begin(), got.end());  // closest first there
    EXPECT_EQ(got, expected) << match_kind_name(c.kind) << " " << c.word;
  }
  // Hostile: back-references whose search takes regexec exponential time
  // in a key of 40 letters (30 s for one 64-byte key) give what was found
  // within the time allowed: the keys before it that hold a 'b'.
  if (forks) {
    for (const std::string& name : match(backend, MatchKind::regexp, "\\(a*\\)*\\(a*\\)*\\1\\2\\1\\2b")) {
      EXPECT_TRUE(name == "Robert" || name == "Rubin" || name == "aXbX") << name;
    }
  }
  // A limit stops every strategy.
  EXPECT_EQ(match(backend, MatchKind::substring, "a", 2).size(), 2u);
  if (!forks) GTEST_SKIP() << "regexp matches in a child process, which cannot run under this emulator; the other strategies passed";
  // Reopened, the key list is read from the file again.
  backend.reopen();
  EXPECT_EQ(backend.keys_held(0) == 0, key_list);
  EXPECT_EQ(match(backend, MatchKind::suffix, "hack"), (Names{"clone-and-hack", "display hack", "hack", "nethack"}));
  if (!key_list) return;
  // The list cut off under the server (the file truncated in place, back
  // to what it is without the list): each strategy that reads it says so,
  // and none passes a part of its answer off as the whole.
  const std::string served = dir_ + "/strategies.lexitab";
  const std::string plain = build("plain", tsv, {"--keys", "exact"});
  ASSERT_EQ(truncate(served.c_str(), static_cast<off_t>(std::filesystem::file_size(plain))), 0);
  for (MatchKind kind : {MatchKind::substring, MatchKind::suffix, MatchKind::regexp, MatchKind::soundex,
                         MatchKind::word, MatchKind::first, MatchKind::last}) {
    MatchResult r = backend.match(0, kind, kind == MatchKind::regexp ? "a" : "hack", 1000);
    EXPECT_NE(r.error, "") << match_kind_name(kind) << " gave " << r.keys.size() << " keys";
  }
}
