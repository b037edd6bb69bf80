// Keys as a reader meets them, through the built programs: the forms each
// entry is stored under, what a key several entries share shows, aliases,
// shared article records as `lexitab info` counts them, names from dictd,
// and a dump that builds again into a dictionary that looks up the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "keys/case_fold.h"
#include "keys/inflections.h"
#include "run_program.h"
#include "toy_language.h"

namespace {

using namespace std::string_literals;

const std::string kNotFound = "(not found)";

// The article a lookup prints, or kNotFound.
std::string look_up(const std::string& dict, const std::string& key) {
  ProgramResult r = run_program({LOOKUP_BINARY, dict, key});
  EXPECT_EQ(r.status, 0) << r.out;
  std::size_t at = r.out.find("Article is:\n");
  if (at != std::string::npos) return r.out.substr(at + 12);
  EXPECT_NE(r.out.find("wasn't found"), std::string::npos) << r.out;
  return kNotFound;
}

// A number from `lexitab info --json`.
long info_number(const std::string& dict, const std::string& field) {
  ProgramResult r = run_program({LEXITAB_BINARY, "info", "--json", dict});
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t at = r.out.find("\"" + field + "\": ");
  if (at == std::string::npos) return -1;
  return std::stol(r.out.substr(at + field.size() + 4));
}

class Keys : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_scratch_dir();
    dict_ = dir_ + "/d.lexitab";
  }
  void TearDown() override { remove_tree(dir_); }

  ProgramResult build(const std::string& tsv, std::vector<std::string> options = {}) {
    write_file(dir_ + "/in.tsv", tsv);
    std::vector<std::string> argv{LEXITAB_BINARY, "build", "-q", "-o", dict_};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir_ + "/in.tsv");
    return run_program(argv);
  }

  std::string dir_, dict_;
};

struct FormsCase {
  const char* name;
  std::string tsv;
  std::vector<std::string> options;
  std::map<std::string, std::string> lookups;  // search string: article, or kNotFound
  bool needs_icu = true;
};

const std::string kPolish = "to make shiny", kPolishCountry = "of Poland";

const FormsCase kForms[] = {
    {"ExactOnlyAsBefore", "Apple\tA company.\n", {"--keys", "exact"}, {{"Apple", "A company."}, {"apple", kNotFound}}, false},
    {"DefaultFindsBothCases", "Apple\tA company.\n", {}, {{"Apple", "A company."}, {"apple", "A company."}}},
    {"AlreadyFolded", "apple\tA fruit.\n", {}, {{"apple", "A fruit."}, {"Apple", kNotFound}}},
    {"FoldsIntoAnotherHeadwordOwnFirst",
     "Polish\t" + kPolishCountry + "\npolish\t" + kPolish + "\n",
     {},
     {{"polish", kPolish + "\n\n" + kPolishCountry}, {"Polish", kPolishCountry}}},
    {"SharedWithoutOwnHeadwordInInputOrder",
     "POLISH\tshouted\nPolish\t" + kPolishCountry + "\n",
     {},
     {{"polish", "shouted\n\n" + kPolishCountry}, {"POLISH", "shouted"}}},
    {"SharedWithoutOwnHeadwordInputOrderReversed",
     "Polish\t" + kPolishCountry + "\nPOLISH\tshouted\n",
     {},
     {{"polish", kPolishCountry + "\n\nshouted"}}},
    {"Unaccented", "M\xC3\xBC" "de\ttired\n", {},
     {{"M\xC3\xBC" "de", "tired"}, {"m\xC3\xBC" "de", "tired"}, {"mude", "tired"}, {"Mude", kNotFound}}},
    {"UnaccentedSharedWithAnotherHeadword", "cafe\tSee caf\xC3\xA9.\ncaf\xC3\xA9\tA small restaurant.\n", {},
     {{"cafe", "See caf\xC3\xA9.\n\nA small restaurant."}, {"caf\xC3\xA9", "A small restaurant."}}},
    {"FoldedOnly", "Apple\tA company.\n", {"--keys", "folded"}, {{"apple", "A company."}, {"Apple", kNotFound}}},
    {"FoldCaseIsFoldedOnly", "Apple\tA company.\n", {"--fold-case"}, {{"apple", "A company."}, {"Apple", kNotFound}}},
    {"ExactAndUnaccented", "M\xC3\xBC" "de\ttired\n", {"--keys", "exact,unaccented"},
     {{"M\xC3\xBC" "de", "tired"}, {"mude", "tired"}, {"m\xC3\xBC" "de", kNotFound}}},
    {"NotUtf8KeepsItsExactForm", "\xFF\xFE" "name\tbytes\nApple\tA company.\n", {},
     {{"\xFF\xFE" "name", "bytes"}, {"apple", "A company."}}},
    {"LettersFormLeavesOutPunctuation", "Caf'e\tA small restaurant.\nAbd'erian  art\tOf Abdera.\n!?\tMarks.\n", {},
     {{"cafe", "A small restaurant."}, {"abderian art", "Of Abdera."}, {"!?", "Marks."}, {"caf", kNotFound}}},
    {"LettersFormOnlyWhenAsked", "Caf'e\tA small restaurant.\n", {"--keys", "exact,folded,unaccented"},
     {{"caf'e", "A small restaurant."}, {"cafe", kNotFound}}},
    {"DuplicatesMergeBeforeSharing", "Polish\tP1\npolish\tp1\nPolish\tP2\n", {},
     {{"polish", "p1\n\nP1\n\nP2"}, {"Polish", "P1\n\nP2"}}},
};

void PrintTo(const FormsCase& c, std::ostream* os) { *os << c.name; }

class Forms : public Keys, public testing::WithParamInterface<FormsCase> {};

TEST_P(Forms, EachKeyShowsWhatItShould) {
  const FormsCase& c = GetParam();
  if (c.needs_icu && !case_folding_available()) GTEST_SKIP() << "built without ICU";
  ProgramResult r = build(c.tsv, c.options);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [key, article] : c.lookups) EXPECT_EQ(look_up(dict_, key), article) << "key '" << key << "'";
  ProgramResult checked = run_program({LEXITAB_BINARY, "check", dict_});
  EXPECT_EQ(checked.status, 0) << checked.out;
}

INSTANTIATE_TEST_SUITE_P(Keys, Forms, testing::ValuesIn(kForms), [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keys, NamesThatAreNotUtf8AreRefusedWhenNoFormKeepsThemAsTheyStand) {
  if (!case_folding_available()) GTEST_SKIP() << "built without ICU";
  struct Case {
    std::string tsv;
    const char* reason;
  } cases[] = {
      {"ok\tx\n\xFF\tbad\n", "in.tsv:2: headword is not valid UTF-8"},
      {"ok\tx\n\xFF\t\\=ok\n", "in.tsv:2: alias is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    write_file(dict_, "an earlier dictionary");
    ProgramResult r = build(c.tsv, {"--keys", "folded,unaccented"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dict_), "an earlier dictionary");
  }
  // With the exact form stored, such a name keeps it, and the summary says so.
  write_file(dir_ + "/in.tsv", "\xFF\tbad\nok\tx\n");
  ProgramResult r = run_program({LEXITAB_BINARY, "build", "-o", dict_, dir_ + "/in.tsv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("1 headwords or aliases are not UTF-8: stored as they stand only"), std::string::npos) << r.err;
}

TEST_F(Keys, KeyFormsOption) {
  struct Case {
    std::vector<std::string> options;
    int status;
    const char* err;
  } cases[] = {
      {{"--keys", "bogus"}, 2, "unknown key form 'bogus'"},
      {{"--keys", ""}, 2, "unknown key form ''"},
      {{"--keys", "exact,"}, 2, "unknown key form ''"},
      {{"--fold-case", "--keys", "exact"}, 2, "--fold-case is --keys folded"},
      {{"--keys", "exact"}, 0, ""},
      {{"--keys", "folded"}, case_folding_available() ? 0 : 1, case_folding_available() ? "" : "need ICU"},
  };
  for (const Case& c : cases) {
    ProgramResult r = build("a\tx\n", c.options);
    EXPECT_EQ(r.status, c.status) << c.options[1];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // Unless told, every form where ICU is built in; the exact form alone where not.
  ASSERT_EQ(build("a\tx\n").status, 0);
  ProgramResult info = run_program({LEXITAB_BINARY, "info", dict_});
  EXPECT_NE(info.out.find(case_folding_available() ? "key forms: exact, folded, unaccented, letters\n" : "key forms: exact\n"),
            std::string::npos)
      << info.out;
}

TEST_F(Keys, AliasesAreKeysOfTheirHeadwordsEntry) {
  bool icu = case_folding_available();
  ProgramResult r = build(
      "color\tA hue.\ncolour\t\\=color\nColour\t\\=color\ncolour\t\\=color\ntint\t\\=color\ntint\tA slight colour.\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(look_up(dict_, "colour"), "A hue.");
  EXPECT_EQ(look_up(dict_, "Colour"), "A hue.");
  EXPECT_EQ(look_up(dict_, "color"), "A hue.");
  // An alias that is another entry's headword: that entry first.
  EXPECT_EQ(look_up(dict_, "tint"), "A slight colour.\n\nA hue.");
  EXPECT_EQ(info_number(dict_, "entries"), 2);
  EXPECT_EQ(info_number(dict_, "keys"), 4);  // color, colour, Colour, tint
  if (icu) {
    ASSERT_EQ(build("color\tA hue.\nCOLOUR\t\\=color\n").status, 0);
    EXPECT_EQ(look_up(dict_, "colour"), "A hue.");  // an alias's folded form
  }

  struct Refused {
    std::string tsv;
    const char* reason;
  } refused[] = {
      {"color\tA hue.\ncolour\t\\=colr\n", "in.tsv:2: alias of 'colr', a headword no input holds"},
      {"colour\t\\=color\n", "in.tsv:1: alias of 'color', a headword no input holds"},
      {"ok\tx\nal\0ias\t\\=ok\n"s, "in.tsv:2: NUL byte in the alias"},
  };
  for (const Refused& c : refused) {
    ProgramResult bad = build(c.tsv);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(c.reason), std::string::npos) << bad.err;
  }

  // An alias may name a headword of another input.
  write_file(dir_ + "/words.tsv", "color\tA hue.\n");
  write_file(dir_ + "/aliases.tsv", "colour\t\\=color\n");
  ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "-o", dict_, dir_ + "/words.tsv", dir_ + "/aliases.tsv"}).status, 0);
  EXPECT_EQ(look_up(dict_, "colour"), "A hue.");
}

TEST_F(Keys, SharedArticleRecordsAsInfoCountsThem) {
  struct Case {
    const char* name;
    std::string tsv;
    std::vector<std::string> options;
    long entries, keys, records;
    bool needs_icu;
  } cases[] = {
      {"distinct", "a\tone\nb\ttwo\n", {"--keys", "exact"}, 2, 2, 2, false},
      {"byte-identical articles", "a\tsame\nb\tsame\nc\tother\nd\tsame\n", {"--keys", "exact"}, 4, 4, 2, false},
      {"identical joined combinations", "a\tx\na\ty\nb\tx\nb\ty\n", {"--keys", "exact"}, 4, 2, 1, false},
      {"escapes resolved before comparing", "a\tx\\ty\nb\tx\ty\n", {"--keys", "exact"}, 2, 2, 1, false},
      {"the same text after an alias line and a blank line", "a\tsame\nx\t\\=a\n\nb\tsame\nc\tsame\n", {"--keys", "exact"},
       3, 4, 1, false},
      {"a folded form shares its entry's record", "Apple\tx\n", {}, 1, 2, 1, true},
      {"a shared key has a record of its own", "polish\tp\nPolish\tP\n", {}, 2, 2, 2, true},
  };
  for (const Case& c : cases) {
    if (c.needs_icu && !case_folding_available()) continue;
    ASSERT_EQ(build(c.tsv, c.options).status, 0) << c.name;
    EXPECT_EQ(info_number(dict_, "entries"), c.entries) << c.name;
    EXPECT_EQ(info_number(dict_, "keys"), c.keys) << c.name;
    EXPECT_EQ(info_number(dict_, "article_records"), c.records) << c.name;
  }
  // dictd index lines that point at the same text share one record.
  write_file(dir_ + "/d.dict", "one text, and another");
  write_file(dir_ + "/d.index", "first\tA\tI\nsecond\tA\tI\nthird\tK\tL\n");  // 0+8 twice, 10+11
  ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "--keys", "exact", "-o", dict_, dir_ + "/d.index"}).status, 0);
  EXPECT_EQ(info_number(dict_, "entries"), 3);
  EXPECT_EQ(info_number(dict_, "article_records"), 2);
  EXPECT_EQ(look_up(dict_, "second"), "one text");
}

TEST_F(Keys, NameAndDescriptionFromDictdOrOptions) {
  write_file(dir_ + "/d.dict", "00-database-short\n   A Test Dictionary v1\n00-database-info\n  Made for a test.\n  Two lines.\nword\n");
  // 0+42 (short), 42+49 (info), 91+5 (word), in dictd's base64.
  write_file(dir_ + "/d.index", "00databaseshort\tA\tq\n00databaseinfo\tq\tx\nword\tBb\tF\n");
  auto info = [&] { return run_program({LEXITAB_BINARY, "info", dict_}).out; };
  ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "-o", dict_, dir_ + "/d.index"}).status, 0);
  EXPECT_NE(info().find("name: A Test Dictionary v1\ndescription: Made for a test.\n  Two lines.\n"), std::string::npos)
      << info();
  ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "--name", "Mine", "--description", "Of my own.", "-o", dict_,
                         dir_ + "/d.index"})
                .status,
            0);
  EXPECT_NE(info().find("name: Mine\ndescription: Of my own.\n"), std::string::npos) << info();
  ProgramResult bad = run_program({LEXITAB_BINARY, "build", "-q", "--name", "\xFF", "-o", dict_, dir_ + "/d.index"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("must be UTF-8"), std::string::npos) << bad.err;
}

// Dump lists each entry once, in the order first read, with its aliases;
// building the dump gives a file that dumps the same and answers every key
// the same.
TEST_F(Keys, DumpWithAliasesBuildsAgainIntoTheSameLookups) {
  bool icu = case_folding_available();
  std::string tsv =
      "Polish\tof Poland\nzebra\ta striped animal\ncolour\t\\=color\ncolor\ta hue\npolish\tto make shiny\n"
      "Zebra\t\\=zebra\nzebra\tagain\ncaf\xC3\xA9\ta small restaurant\nhue\t\\=color\ntab\\there\tescaped\n";
  ASSERT_EQ(build(tsv).status, 0);
  ProgramResult dump = run_program({LEXITAB_BINARY, "dump", dict_});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out,
            "Polish\tof Poland\n"
            "zebra\ta striped animal\n"
            "Zebra\t\\=zebra\n"
            "zebra\tagain\n"
            "Zebra\t\\=zebra\n"
            "color\ta hue\n"
            "colour\t\\=color\n"
            "hue\t\\=color\n"
            "polish\tto make shiny\n"
            "caf\xC3\xA9\ta small restaurant\n"
            "tab\\there\tescaped\n");

  std::string again = dir_ + "/again.lexitab";
  write_file(dir_ + "/dump.tsv", dump.out);
  ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "-o", again, dir_ + "/dump.tsv"}).status, 0);
  EXPECT_EQ(run_program({LEXITAB_BINARY, "dump", again}).out, dump.out);
  std::vector<std::string> keys{"Polish", "polish", "zebra", "Zebra", "color", "colour", "hue", "caf\xC3\xA9",
                                "cafe", "tab\\there", "nothing"};
  for (const std::string& key : keys) EXPECT_EQ(look_up(again, key), look_up(dict_, key)) << key;
  if (icu) {
    EXPECT_EQ(look_up(again, "polish"), "to make shiny\n\nof Poland");
    EXPECT_EQ(look_up(again, "cafe"), "a small restaurant");
  }
}

// Inflected forms, from a small Hunspell dictionary of a made-up language
// "qq" found through DICPATH: regular forms, an irregular one (a stem
// field), a form that is a headword too (its own entry first), a form of
// two roots, and forms Hunspell's suffix calls do not make (a prefix, a
// suffix that takes letters off), which only define finds, by stemming.
TEST_F(Keys, InflectedFormsOfTheLanguageAreKeysOfTheirRootsEntries) {
  if (!inflections_available()) GTEST_SKIP() << "built without Hunspell";
  std::string hunspell = write_toy_language(dir_);
  RunOptions env;
  env.environment = {"DICPATH=" + hunspell, "XDG_CACHE_HOME=" + dir_ + "/cache"};
  write_file(dir_ + "/in.tsv", "walk\tto go on foot\nbake\tto cook\naxe\ta tool\naxis\ta line\ngo\tto move\n"
                               "walked\ta walked path\nbaby\ta small child\n");
  auto built = [&](std::vector<std::string> options) {
    std::vector<std::string> argv{LEXITAB_BINARY, "build", "-o", dict_};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir_ + "/in.tsv");
    return run_program(argv, env);
  };
  ProgramResult r = built({"--language", "qq"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("6 inflected forms of headwords stored as keys (qq)"), std::string::npos) << r.err;
  // (The lookup gives the article of the longest key a word begins with,
  // so a suffix's form finds its root anyway: 'walks' is looked up below
  // with define, which takes whole keys.)
  const std::map<std::string, std::string> lookups = {
      {"walked", "a walked path\n\nto go on foot"}, {"axes", "a tool\n\na line"}, {"went", "to move"},
      {"babies", kNotFound},                        {"unwalk", kNotFound},
  };
  for (const auto& [key, article] : lookups) EXPECT_EQ(look_up(dict_, key), article) << "key '" << key << "'";
  struct Defined {
    const char* word;
    const char* out;
  } defined[] = {
      {"walks", "walk (d)\nto go on foot\n"},
      {"Baked", "bake (d)\nto cook\n"},
      {"unwalk", "walk (d), of which 'unwalk' is a form\nto go on foot\n"},
      {"babies", "baby (d), of which 'babies' is a form\na small child\n"},
  };
  for (const Defined& d : defined) {
    ProgramResult define = run_program({LEXITAB_BINARY, "define", dict_, d.word}, env);
    EXPECT_EQ(define.status, 0) << d.word << ": " << define.err;
    EXPECT_EQ(define.out, d.out) << d.word;
  }
  EXPECT_EQ(info_number(dict_, "inflected_forms"), 6);
  ProgramResult info = run_program({LEXITAB_BINARY, "info", dict_});
  EXPECT_NE(info.out.find("key forms: exact, folded, unaccented, letters, inflected\nlanguage: qq, 6 inflected forms stored\n"),
            std::string::npos)
      << info.out;
  EXPECT_EQ(run_program({LEXITAB_BINARY, "check", dict_}).status, 0);

  // Stemming follows the language the header names; a file without one
  // is not stemmed.
  ProgramResult json = run_program({LEXITAB_BINARY, "define", "--json", dict_, "unwalk"}, env);
  EXPECT_NE(json.out.find("\"root\":\"walk\""), std::string::npos) << json.out;
  ASSERT_EQ(built({}).status, 0);
  EXPECT_EQ(run_program({LEXITAB_BINARY, "define", dict_, "unwalk"}, env).status, 1);
  EXPECT_EQ(look_up(dict_, "went"), kNotFound);

  // The pairs are kept: a second build with the same files reads them back
  // (a changed dictionary is stemmed again).
  int cached = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/cache/lexitab/forms")) cached += e.path().filename().string().rfind("qq-", 0) == 0;
  EXPECT_EQ(cached, 1);
  write_file(hunspell + "/qq.dic", "9\nwalk/SDU\nbake/D\nbaby/Y\naxe/S\naxis\naxes st:axis\ngo\nwent st:go\ngone st:go\n");
  r = built({"--language", "qq"});
  EXPECT_NE(r.err.find("7 inflected forms"), std::string::npos) << r.err;

  // A language without a dictionary is refused, naming the package; a
  // malformed tag is a usage error.
  write_file(dict_, "an earlier dictionary");
  r = built({"--language", "zz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no Hunspell dictionary for 'zz'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("install Debian's hunspell-zz package"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dict_), "an earlier dictionary");
  EXPECT_EQ(built({"--language", "1x"}).status, 2);
}

}  // namespace
