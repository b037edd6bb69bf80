// StarDict dictionaries through lexitab build and lookup: entries and
// synonyms become keys, a synonym shows its entry's own article record,
// the .ifo describes the file, the summary counts what was read and left
// out; broken files are refused with their reason and write nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_fixture.h"
#include "keys/case_fold.h"
#include "inputs/dict_text.h"
#include "run_program.h"
#include "stardict_files.h"

namespace {

using namespace std::string_literals;
using namespace stardict_test;

using Lookup = LookedUp;

// A key the lookup does not find must be reported as missing, not fail.
Lookup look_up_or_miss(const std::string& dict, const std::string& key) {
  Lookup l = look_up(dict, key);
  if (!l.found) {
    EXPECT_NE(l.output.find("wasn't found"), std::string::npos) << key << ": " << l.output;
  }
  return l;
}

class StardictBuild : public BuildCli {
 protected:
  std::string ifo() const { return dir_ + "/book.ifo"; }

  // Writes `plan`; false (with the reason checked) when this build cannot
  // write the compressed files it asks for.
  bool write(const Plan& plan) {
    if (write_stardict(dir_, plan, lay_out(plan))) return true;
    EXPECT_FALSE(compressed_dict_available()) << "the files could not be written";
    return false;
  }

  // lexitab build without -q, for its summary.
  ProgramResult build_loud(std::vector<std::string> args) {
    std::vector<std::string> argv{LEXITAB_BINARY, "build", "-o", target_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
  }
};

// Fruit with every kind of field: text typed per field, Pango markup, a
// picture and a sound left out, and an entry with no text at all; its
// synonyms include the entry's own headword (no key of its own) and
// another entry's headword (a key the two share).
Plan fruit() {
  Plan p;
  p.version = "3.0.0", p.bits = 64, p.types = "";
  p.entries = {{"apple", text_field('m', "A round fruit.")},
               {"banana", text_field('t', "b\xC9\x99'na:n\xC9\x99") + text_field('m', "A long fruit.")},
               {"cherry", binary_field('P', "\x89PNG\0\x01"s) + text_field('g', "<b>red</b> &amp; small")},
               {"date", binary_field('W', "RIFF") + binary_field('X', "")}};
  p.synonyms = {{"pomme", 0}, {"Banane", 1}, {"dattel", 3}, {"apple", 0}, {"cherry", 1}};
  return p;
}

TEST_F(StardictBuild, EntriesAndSynonymsBecomeKeys) {
  ASSERT_TRUE(write(fruit()));
  ProgramResult r = build_loud({ifo()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("lexitab build: 4 entries (0 repeated lines stored once)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("lexitab build: from StarDict: 5 synonyms, 3 binary fields skipped, 1 entries without text\n"),
            std::string::npos)
      << r.err;

  struct Case {
    const char* key;
    const char* same_record_as;  // a headword whose record the key shows, or "" for none
    std::string article;
  } cases[] = {
      {"apple", "", "A round fruit."},
      {"pomme", "apple", "A round fruit."},
      {"Banane", "banana", "b\xC9\x99'na:n\xC9\x99\nA long fruit."},
      {"banane", "banana", "b\xC9\x99'na:n\xC9\x99\nA long fruit."},  // the synonym's folded form
      {"dattel", "date", ""},
      // A synonym that is another entry's headword: that entry first.
      {"cherry", "", "red & small\n\nb\xC9\x99'na:n\xC9\x99\nA long fruit."},
  };
  if (!case_folding_available()) cases[3].key = "Banane";  // exact keys only
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Lookup l = look_up_or_miss(target_, c.key);
    ASSERT_TRUE(l.found);
    EXPECT_EQ(l.article, c.article);
    if (*c.same_record_as != '\0') {
      EXPECT_EQ(l.offset, look_up_or_miss(target_, c.same_record_as).offset) << "the synonym's article was copied";
    }
  }
  // Each synonym is listed once, as an alias of the entry it names; the
  // entry's own headword is not.
  ProgramResult dump = run_program({LEXITAB_BINARY, "dump", target_});
  EXPECT_EQ(dump.out,
            "apple\tA round fruit.\npomme\t\\=apple\n"
            "banana\tb\xC9\x99'na:n\xC9\x99\\nA long fruit.\nBanane\t\\=banana\ncherry\t\\=banana\n"
            "cherry\tred & small\n"
            "date\t\ndattel\t\\=date\n");
  ProgramResult info = run_program({LEXITAB_BINARY, "info", target_});
  EXPECT_NE(info.out.find("name: Fruit\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("description: Author: Pomologist\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Fruit & nuts.\n"), std::string::npos) << info.out;
}

TEST_F(StardictBuild, OptionsOverrideTheIfoAndKeepMarkup) {
  ASSERT_TRUE(write(fruit()));
  ASSERT_EQ(build({"--markup", "keep", "--name", "Obst", "--description", "Früchte", ifo()}).status, 0);
  EXPECT_EQ(look_up_or_miss(target_, "cherry").article.substr(0, 23), "<b>red</b> &amp; small\n");
  ProgramResult info = run_program({LEXITAB_BINARY, "info", target_});
  EXPECT_NE(info.out.find("name: Obst\ndescription: Früchte\n"), std::string::npos) << info.out;
}

TEST_F(StardictBuild, DuplicateHeadwordsAreEntriesJoinedUnderTheirKey) {
  Plan p;
  p.entries = {{"apple", "A fruit."}, {"apple", "A company."}, {"banana", "A long fruit."}};
  p.synonyms = {{"pomme", 0}, {"Apple Inc", 1}};
  ASSERT_TRUE(write(p));
  ProgramResult r = build_loud({ifo()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("3 entries (0 repeated lines stored once)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("from StarDict: 2 synonyms, 0 binary fields skipped, 0 entries without text"),
            std::string::npos) << r.err;
  for (const char* key : {"apple", "pomme", "Apple Inc"}) {
    EXPECT_EQ(look_up_or_miss(target_, key).article, "A fruit.\n\nA company.") << key;
  }
}

TEST_F(StardictBuild, TsvAndStardictInOneDictionary) {
  ASSERT_TRUE(write(fruit()));
  write_file(dir_ + "/more.tsv", "fig\tA soft fruit.\nFeige\t\\=fig\nApfel\t\\=apple\n");
  ASSERT_EQ(build({ifo(), dir_ + "/more.tsv"}).status, 0);
  EXPECT_EQ(look_up_or_miss(target_, "Feige").article, "A soft fruit.");
  EXPECT_EQ(look_up_or_miss(target_, "Apfel").article, "A round fruit.");
  EXPECT_EQ(look_up_or_miss(target_, "pomme").article, "A round fruit.");
}

// Names that are not UTF-8 have no other key forms: refused where the
// exact form is not stored, with the file and place; stored as they stand
// otherwise.
TEST_F(StardictBuild, NamesThatAreNotUtf8) {
  if (!case_folding_available()) GTEST_SKIP() << "built without ICU: every key is exact";
  struct Case {
    const char* name;
    Plan plan;
    std::string reason;
  } cases[] = {
      {"headword", with([](Plan& p) { p.entries[1].first = "ban\xE4na"; }),
       "book.idx:" + std::to_string(idx_position(Plan{}, 1)) + ": entry #1: headword is not valid UTF-8"},
      {"synonym", with([](Plan& p) { p.synonyms[1].first = "Ban\xE4ne"; }),
       "book.syn:" + std::to_string(syn_position(Plan{}, 1)) + ": synonym #1: synonym is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write(c.plan));
    ProgramResult refused = build({"--keys", "folded", ifo()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(c.reason), std::string::npos) << refused.err;
    expect_untouched();
    ProgramResult stored = build_loud({ifo()});
    EXPECT_EQ(stored.status, 0) << stored.err;
    EXPECT_NE(stored.err.find("1 headwords or aliases are not UTF-8"), std::string::npos) << stored.err;
    write_file(target_, "an earlier dictionary");
  }
}

TEST_F(StardictBuild, CompressedFilesAndFormatByOption) {
  if (!compressed_dict_available()) GTEST_SKIP() << "built without zlib";
  Plan p;
  p.idx_gz = p.dict_dz = p.syn_dz = true;
  ASSERT_TRUE(write(p));
  ASSERT_EQ(build({ifo()}).status, 0);
  EXPECT_EQ(look_up_or_miss(target_, "Banane").article, "A long fruit.");
  // --format stardict reads a .ifo by any name.
  ASSERT_EQ(std::rename(ifo().c_str(), (dir_ + "/book").c_str()), 0);
  write_file(target_, "an earlier dictionary");
  ProgramResult by_option = build({"--format", "stardict", dir_ + "/book"});
  ASSERT_EQ(by_option.status, 0) << by_option.err;
  EXPECT_EQ(look_up_or_miss(target_, "pomme").article, "A round fruit.");
}

TEST_F(StardictBuild, OptionsOfOneFormatWithoutItAreUsageErrors) {
  ASSERT_TRUE(write(Plan{}));
  write_file(dir_ + "/in.tsv", "a\tb\n");
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"--markup", "keep", dir_ + "/in.tsv"}, "--markup goes with StarDict or MDict input"},
      {{"--markup", "plain", ifo()}, "unknown markup mode 'plain' (render, keep or raw)"},
      {{"--dict", dir_ + "/book.dict", ifo()}, "is read as StarDict"},
      {{"--format", "tsv", "--markup", "keep", ifo()}, "--markup goes with StarDict or MDict input"},
      {{"--encoding", "cp1251", ifo()}, "--encoding goes with DSL input"},
  };
  for (const auto& c : cases) {
    ProgramResult r = build(c.args);
    EXPECT_EQ(r.status, 2) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    expect_untouched();
  }
  EXPECT_EQ(build({"--markup", "keep", dir_ + "/in.tsv", ifo()}).status, 0);
}

struct BrokenCase {
  const char* name;
  Plan plan;
  std::function<void(Files&)> damage;
  std::string reason;
  int dz_cut = 0;           // bytes cut off the end of the .dict.dz; -1: half of it
};

TEST_F(StardictBuild, BrokenFilesAreRefusedAndNothingIsWritten) {
  const Plan base;
  const Files laid = lay_out(base);
  auto at = [](const char* file, std::size_t position) { return std::string(file) + ":" + std::to_string(position); };
  const std::string over_4g = std::to_string((std::uint64_t{1} << 32) + 14);
  const BrokenCase cases[] = {
      {"short .idx", base, [](Files& f) { f.idx.resize(f.idx.size() - 3); },
       at("book.ifo", line_of(laid.ifo, "idxfilesize=")) + ": idxfilesize=" + std::to_string(laid.idx.size()) +
           " but "},
      {"wordcount past the .idx", base, [](Files& f) { replace(f.ifo, "wordcount=3", "wordcount=4"); },
       at("book.ifo", line_of(laid.ifo, "wordcount=")) + ": wordcount=4 but "},
      {"offset past the .dict",
       with([](Plan& p) { p.change_idx = [](std::vector<IdxItem>& items) { items[1].offset = 1000; }; }), {},
       at("book.idx", idx_position(base, 1)) + ": entry #1 'banana': data at 1000+13 runs past the end of "},
      {"64-bit offset over 4 GiB",
       with([](Plan& p) {
         p.version = "3.0.0", p.bits = 64;
         p.change_idx = [](std::vector<IdxItem>& items) { items[1].offset += std::uint64_t{1} << 32; };
       }),
       {}, "book.idx:18: entry #1 'banana': data at " + over_4g + "+13 runs past the end of "},
      {".syn naming an entry past the .idx", with([](Plan& p) { p.synonyms.push_back({"nope", 3}); }), {},
       at("book.syn", syn_position(base, 2)) + ": synonym #2 'nope' names entry #3, but "},
      {"synwordcount past the .syn", base, [](Files& f) { replace(f.ifo, "synwordcount=2", "synwordcount=3"); },
       at("book.ifo", line_of(laid.ifo, "synwordcount=")) + ": synwordcount=3 but "},
      {"a field without its NUL",
       with([](Plan& p) {
         p.types = "";
         p.entries = {{"apple", "mno end"}};
         p.synonyms = {};
       }),
       {}, "book.dict:0: entry #0 'apple': text field 'm' runs to the end of the data without its NUL"},
      {"not a .ifo", base, [](Files& f) { f.ifo = "hello\n"; }, "book.ifo:1: not a StarDict .ifo"},
      {"a truncated .dict.dz", with([](Plan& p) { p.dict_dz = true; }), {}, "book.dict.dz: truncated", 8},
      {"half a .dict.dz", with([](Plan& p) { p.dict_dz = true; }), {}, "book.dict.dz", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Plan plan = c.plan;
    plan.damage = c.damage;
    if (!write(plan)) continue;  // compressed, in a build without zlib
    if (c.dz_cut != 0) {
      std::string dz = read_file(dir_ + "/book.dict.dz");
      dz.resize(c.dz_cut < 0 ? dz.size() / 2 : dz.size() - static_cast<std::size_t>(c.dz_cut));
      write_file(dir_ + "/book.dict.dz", dz);
    }
    ProgramResult r = build({ifo()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    expect_untouched();
  }
  // Missing files are named.
  std::remove((dir_ + "/book.dict.dz").c_str());
  std::remove((dir_ + "/book.dict").c_str());
  ProgramResult r = build({ifo()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(".dict or " + dir_ + "/book.dict.dz beside it"), std::string::npos) << r.err;
  expect_untouched();
}

// The builder holds the .dict and each entry's place in it, not a copy of
// every article: 48 MiB of articles build within the address space of the
// program (about 40 MiB with its libraries) and the .dict, with 64 MiB to
// spare; holding each article as well would need 48 MiB more than that.
TEST_F(StardictBuild, ArticlesAreNotHeldTwice) {
  if (!memory_caps_apply()) GTEST_SKIP() << "memory caps do not apply under an emulator or a sanitizer";
  Plan p;
  p.entries.clear();
  p.synonyms.clear();
  const std::size_t entries = 768, size = 64 * 1024;
  for (std::size_t i = 0; i < entries; ++i) {
    std::string word = "w" + std::to_string(10000 + i);
    std::string article(size, static_cast<char>('a' + i % 26));
    article.replace(0, word.size(), word);  // every article distinct
    p.entries.push_back({word, article});
  }
  ASSERT_TRUE(write(p));
  RunOptions capped;
  capped.address_space = entries * size + (64ull << 20);
  ProgramResult r = build({ifo()}, capped);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(look_up_or_miss(target_, "w10767").article, p.entries.back().second);
}

}  // namespace
