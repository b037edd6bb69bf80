// lexitab define and match as a user and a script meet them: the forms a
// word is tried in (Apple, apple, APPLE, mude), each entry once with its
// headword from the entry table, the strategies and their order, limits,
// exit statuses, and JSON Lines that a JSON parser reads line by line.
// Also every command that reads dictionaries, given a FIFO.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "dictfile/format.h"
#include "keys/case_fold.h"
#include "run_program.h"
#include "trie_image.h"

namespace {

using namespace std::string_literals;
using Json = nlohmann::json;

const char kWords[] =
    "apple\tA round fruit.\n"
    "Apple\tA company.\n"
    "M\xC3\xBC" "de\tTired.\n"
    "polish\tto make shiny\n"
    "Polish\tof Poland\n"
    "shine\t\\=polish\n"
    "banana\tA long fruit.\n"
    "caf\xE9\tLatin-1, not UTF-8.\n"
    "twin\tThe same text.\n"
    "other twin\tThe same text.\n"
    "zap\x1b]0;title\x07\tTitle \x1b]0;pwned\x07 set.\\r\\nA lone CR\\rhere\n"
    "zap\t\\=zap\x1b]0;title\x07\n";

class Query : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(make_scratch_dir());
    write_file(*dir_ + "/words.tsv", kWords);
    ProgramResult r =
        run_program({LEXITAB_BINARY, "build", "-q", "--name", "Words", "-o", *dir_ + "/words.lexitab", *dir_ + "/words.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_program({LEXITAB_BINARY, "build", "-q", "--keys", "exact", "-o", *dir_ + "/exact.lexitab", *dir_ + "/words.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(*dir_ + "/more.tsv", "apple\tAnother fruit.\nbanana\tAnother long fruit.\ncherry\tRed.\n");
    r = run_program({LEXITAB_BINARY, "build", "-q", "-o", *dir_ + "/more.lexitab", *dir_ + "/more.tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Cut inside its tree: its root node runs past the end.
    std::string whole = read_file(*dir_ + "/more.lexitab");
    ASSERT_GT(whole.size(), 1040u);
    write_file(*dir_ + "/cut.lexitab", whole.substr(0, 1040));
    // A version this build does not read: refused, never guessed at.
    std::string other_version = whole;
    other_version[HEADER_VERSION_MAJOR_AT] = 2;
    write_file(*dir_ + "/v2.lexitab", other_version);
    // Laid out by hand, as an earlier build or another writer would: no
    // description, so no key forms and no entry table.
    write_file(*dir_ + "/plain.lexitab",
               trie_image({{"Apple", "A company."}, {"apple", "A round fruit."}, {"banana", "A long fruit."}}).bytes());
    // A FIFO no process writes to: opening it for reading waits for a writer.
    ASSERT_EQ(mkfifo((*dir_ + "/fifo.lexitab").c_str(), 0600), 0);
  }
  static void TearDownTestSuite() {
    remove_tree(*dir_);
    delete dir_;
  }
  static std::string path(const std::string& name) { return *dir_ + "/" + name; }

  static std::string* dir_;
};
std::string* Query::dir_ = nullptr;

struct CliCase {
  const char* name;
  std::vector<std::string> args;  // "@words" and "@more" stand for the dictionaries' paths
  bool needs_icu;                 // folded and unaccented keys (the default with ICU)
  int status;
  std::string out;                // exactly
  std::string err;                // a part of standard error ("" : empty)
};

const CliCase kCases[] = {
    // define: as typed first, then its forms; each entry once, its own article.
    {"DefineAsTyped", {"define", "@words", "banana"}, false, 0, "banana (Words)\nA long fruit.\n", ""},
    {"DefineTypedThenFolded", {"define", "@words", "Apple"}, true, 0,
     "Apple (Words)\nA company.\n\napple (Words)\nA round fruit.\n", ""},
    {"DefineAKeyOfTwoEntriesOwnFirst", {"define", "@words", "apple"}, true, 0,
     "apple (Words)\nA round fruit.\n\nApple (Words)\nA company.\n", ""},
    {"DefineUpperCaseByItsFoldedForm", {"define", "@words", "APPLE"}, true, 0,
     "apple (Words)\nA round fruit.\n\nApple (Words)\nA company.\n", ""},
    {"DefineWithoutAccents", {"define", "@words", "mude"}, true, 0, "M\xC3\xBC" "de (Words)\nTired.\n", ""},
    {"DefineAnAliasGivesItsEntry", {"define", "@words", "shine"}, false, 0, "polish (Words)\nto make shiny\n", ""},
    {"DefineNotTheEntriesThatMerelyShareTheText", {"define", "@words", "twin"}, false, 0,
     "twin (Words)\nThe same text.\n", ""},
    {"DefineInAFileOfExactKeysAsTypedOnly", {"define", "@exact", "APPLE"}, false, 1, "",
     "lexitab define: nothing for 'APPLE', and no key near it\n"},
    {"DefineInAFileOfExactKeysFindsTheKey", {"define", "@exact", "Apple"}, false, 0, "Apple (exact)\nA company.\n", ""},
    {"DefineInEachDictionaryInOrder", {"define", "@more", "@words", "banana"}, false, 0,
     "banana (more)\nAnother long fruit.\n\nbanana (Words)\nA long fruit.\n", ""},
    {"DefineNothingFound", {"define", "@words", "cherry"}, false, 1, "", "nothing for 'cherry', and no key near it"},
    {"DefineAMissOffersTheNearestKeysOnStandardError", {"define", "@more", "@words", "banan"}, false, 1, "",
     "lexitab define: nothing for 'banan'; the nearest keys:\n  banana  (more)\n  banana  (Words)\n"},
    {"DefineAMissOffersAKeyASwapAway", {"define", "@words", "pilosh"}, true, 1, "",
     "the nearest keys:\n  polish  (Words)\n"},
    {"DefineAWordLikeAnOptionAfterDashes", {"define", "@words", "--", "-x"}, false, 1, "", "nothing for '-x'"},
    // Control characters as U+FFFD, so that none acts on the terminal; a CR
    // before LF is a line end.
    {"DefineShowsControlCharactersAsReplacement", {"define", "@words", "zap"}, false, 0,
     "zap\xEF\xBF\xBD]0;title\xEF\xBF\xBD (Words)\nTitle \xEF\xBF\xBD]0;pwned\xEF\xBF\xBD set.\r\n"
     "A lone CR\xEF\xBF\xBDhere\n", ""},
    {"MatchShowsControlCharactersAsReplacement", {"match", "-s", "prefix", "@words", "zap"}, true, 0,
     "zap\nzap\xEF\xBF\xBD]0;title\xEF\xBF\xBD\nzap0title\n", ""},
    {"DefineWithoutAWord", {"define", "@words"}, false, 2, "", "a word is needed"},
    {"DefineUnknownOption", {"define", "--fast", "@words", "apple"}, false, 2, "", "unknown option '--fast'"},
    {"DefineJsonTakesNoValue", {"define", "--json=yes", "@words", "apple"}, false, 2, "", "--json takes no value"},
    {"DefineAMissingFileStillSearchesTheOthers", {"define", "@words", "@missing", "banana"}, false, 2,
     "banana (Words)\nA long fruit.\n", "missing.lexitab: No such file or directory"},
    {"DefineNotADictionary", {"define", "@words.tsv", "apple"}, false, 2, "", "words.tsv: "},
    {"DefineWithoutADescriptionAsTyped", {"define", "@plain", "apple"}, false, 0, "apple (plain)\nA round fruit.\n", ""},
    {"DefineWithoutADescriptionNoOtherForms", {"define", "@plain", "APPLE"}, false, 1, "", "nothing for 'APPLE'"},
    {"MatchWithoutADescriptionByPrefix", {"match", "-s", "prefix", "@plain", ""}, false, 0, "Apple\napple\nbanana\n", ""},
    {"DefineADamagedFileStillSearchesTheOthers", {"define", "@cut", "@words", "banana"}, false, 2,
     "banana (Words)\nA long fruit.\n", "cut.lexitab: record at offset 1024 runs past the end of the file"},
    {"DefineAnotherVersion", {"define", "@v2", "@words", "banana"}, false, 2, "banana (Words)\nA long fruit.\n",
     "v2.lexitab: unsupported dictionary version 2.0"},
    {"MatchAnotherVersion", {"match", "@v2", "banana"}, false, 2, "", "v2.lexitab: unsupported dictionary version 2.0"},
    {"DefineOnlyADamagedFile", {"define", "@cut", "cherry"}, false, 2, "", "cut.lexitab: "},

    // match: exact, prefix in byte order, fuzzy closest first.
    {"MatchExactByFoldedForm", {"match", "@words", "APPLE"}, true, 0, "apple\n", ""},
    {"MatchExactAsTyped", {"match", "@words", "shine"}, false, 0, "shine\n", ""},
    {"MatchPrefixFormsMergedInByteOrder", {"match", "--strategy", "prefix", "@words", "A"}, true, 0,
     "Apple\napple\n", ""},
    {"MatchPrefixWithALimit", {"match", "-s", "prefix", "--limit", "1", "@words", "A"}, false, 0, "Apple\n", ""},
    {"MatchPrefixLimitInAll", {"match", "-s", "prefix", "-l", "3", "@more", "@words", ""}, false, 0,
     "apple\nbanana\ncherry\n", ""},
    {"MatchPrefixLimitCountsLinesNotRepeatedKeys", {"match", "-s", "prefix", "-l", "7", "@more", "@words", ""}, false, 0,
     "apple\nbanana\ncherry\nApple\nM\xC3\xBC" "de\nPolish\ncaf\xE9\n", ""},
    {"MatchAKeyOfTwoDictionariesOnce", {"match", "@more", "@words", "banana"}, false, 0, "banana\n", ""},
    {"MatchFuzzyOneEdit", {"match", "-s", "fuzzy", "@words", "banan"}, false, 0, "banana\n", ""},
    {"MatchFuzzyOneAnswerPerWordInTheSpellingClosestToTheQuery",
     {"match", "-s", "fuzzy", "--distance=2", "@words", "polisx"}, false, 0, "polish\n", ""},
    {"MatchFuzzyOneAnswerPerWordUpperCase", {"match", "-s", "fuzzy", "--distance=2", "@words", "Polisx"}, true, 0,
     "Polish\n", ""},
    {"MatchFuzzyASwapIsOneEdit", {"match", "-s", "fuzzy", "-d", "1", "@words", "bnaana"}, false, 0, "banana\n", ""},
    {"MatchFuzzyClosestFirst", {"match", "-s", "fuzzy", "-d", "2", "@words", "shin"}, false, 0,
     "shine\ntwin\n", ""},
    {"MatchFuzzyNotForWordsInCjkScripts", {"match", "-s", "fuzzy", "-d", "2", "@words", "\xE6\x97\xA5\xE6\x9C\xAC"},
     false, 1, "", ""},
    {"MatchFuzzyNoEditIsExact", {"match", "-s", "fuzzy", "-d", "0", "@words", "banan"}, false, 1, "", ""},
    {"MatchNothing", {"match", "@words", "cherry"}, false, 1, "", ""},
    {"MatchUnknownStrategy", {"match", "-s", "bogus", "@words", "a"}, false, 2, "", "unknown strategy 'bogus'"},
    {"MatchRegexpThatDoesNotCompile", {"match", "-s", "regexp", "@words", "\\("}, false, 2, "",
     "is not a regular expression regexp takes"},
    {"MatchDistanceTooFar", {"match", "-s", "fuzzy", "-d", "3", "@words", "a"}, false, 2, "", 
     "--distance takes a whole number from 0 to 2, not '3'"},
    {"MatchLimitOfNone", {"match", "--limit", "0", "@words", "a"}, false, 2, "", "--limit takes a whole number"},
    {"MatchOptionWithoutItsValue", {"match", "@words", "a", "--limit"}, false, 2, "", "--limit needs a value"},
    {"MatchExactInADamagedFile", {"match", "@cut", "@words", "banana"}, false, 2, "banana\n", "cut.lexitab: "},
    {"MatchPrefixInADamagedFile", {"match", "-s", "prefix", "@cut", "b"}, false, 2, "", "cut.lexitab: "},
    {"MatchFuzzyInADamagedFile", {"match", "-s", "fuzzy", "@cut", "banan"}, false, 2, "", "cut.lexitab: "},
    {"MatchFuzzyWordTooLong", {"match", "-s", "fuzzy", "@words", std::string(256, 'a')}, false, 2, "",
     "at most 255 bytes"},

    // A FIFO is refused at once, the other files still searched, never waited on for a writer.
    {"DefineAFifo", {"define", "@fifo", "@words", "banana"}, false, 2, "banana (Words)\nA long fruit.\n",
     "lexitab define: @fifo: not a regular file (a FIFO)"},
    {"MatchAFifo", {"match", "@fifo", "banana"}, false, 2, "", "lexitab match: @fifo: not a regular file (a FIFO)"},
    {"InfoOfAFifo", {"info", "@fifo"}, false, 2, "", "lexitab info: @fifo: not a regular file (a FIFO)"},
    {"CheckAFifo", {"check", "@fifo"}, false, 2, "", "lexitab check: @fifo: not a regular file (a FIFO)"},
    {"DumpAFifo", {"dump", "@fifo"}, false, 2, "", "lexitab dump: @fifo: not a regular file (a FIFO)"},
    {"StatsOfAFifo", {"stats", "@fifo"}, false, 2, "", "lexitab stats: @fifo: not a regular file (a FIFO)"},
    {"ServeAFifo", {"serve", "--listen", "127.0.0.1:0", "@fifo"}, false, 2, "",
     "lexitab serve: @fifo: not a regular file (a FIFO)"},
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class QueryCli : public Query, public testing::WithParamInterface<CliCase> {};

TEST_P(QueryCli, OutputAndStatus) {
  const CliCase& c = GetParam();
  if (c.needs_icu && !case_folding_available()) GTEST_SKIP() << "built without ICU: exact keys only";
  if (c.args[0] == "serve" && under_emulator()) GTEST_SKIP() << "lexitab serve starts lexitab-serve, which an emulated program cannot";
  auto file = [](const std::string& a) {
    return a.rfind("@", 0) == 0 ? path(a.substr(1) + (a.find('.') == std::string::npos ? ".lexitab" : "")) : a;
  };
  std::vector<std::string> argv{LEXITAB_BINARY};
  for (const std::string& a : c.args) argv.push_back(file(a));
  RunOptions options;
  options.timeout_ms = programs_run_slowly() ? 120000 : 20000;  // a command waiting on a FIFO fails, not hangs
  ProgramResult r = run_program(argv, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.out, c.out);
  if (c.err.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    std::string err = c.err;
    if (std::size_t at = err.find('@'); at != std::string::npos) {
      std::size_t end = err.find(':', at);
      err.replace(at, end - at, file(err.substr(at, end - at)));
    }
    EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, QueryCli, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every line of the output parsed as one JSON object.
std::vector<Json> json_lines(const std::string& out) {
  std::vector<Json> objects;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Json j = Json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not JSON: " << line;
    EXPECT_TRUE(j.is_object()) << line;
    objects.push_back(j);
  }
  return objects;
}

TEST_F(Query, DefineJsonLinesHoldEachEntry) {
  ProgramResult r = run_program({LEXITAB_BINARY, "define", "--json", path("words.lexitab"), "shine"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Json> lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  const Json& j = lines[0];
  EXPECT_EQ(j["dictionary"], "Words");
  EXPECT_EQ(j["file"], path("words.lexitab"));
  EXPECT_EQ(j["key"], "shine");
  EXPECT_EQ(j["form"], "exact");
  EXPECT_EQ(j["headword"], "polish");
  EXPECT_EQ(j["aliases"], Json::array({"shine"}));
  EXPECT_EQ(j["article"], "to make shiny");
}

// With --json a miss's suggestions are objects of their own on standard
// output, closest first.
TEST_F(Query, DefineJsonMissOffersSuggestionObjects) {
  ProgramResult r = run_program({LEXITAB_BINARY, "define", "--json", path("words.lexitab"), "banan"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<Json> lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], Json({{"suggestion", "banana"}, {"distance", 1}, {"dictionary", "Words"},
                            {"file", path("words.lexitab")}}));
}

TEST_F(Query, MatchJsonLinesNameTheHeadwordsOfEachKey) {
  if (!case_folding_available()) GTEST_SKIP() << "built without ICU: exact keys only";
  ProgramResult r = run_program({LEXITAB_BINARY, "match", "--json", "-s", "fuzzy", path("words.lexitab"), "APPLF"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Json> lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  const Json& j = lines[0];
  EXPECT_EQ(j["key"], "apple");
  EXPECT_EQ(j["match"], "fuzzy");
  EXPECT_EQ(j["form"], "folded");  // 'applf' is one edit from 'apple'
  EXPECT_EQ(j["distance"], 1);
  EXPECT_EQ(j["headwords"], Json::array({"apple", "Apple"}));  // the key's own entry first

  r = run_program({LEXITAB_BINARY, "match", "--json", path("words.lexitab"), "twin"});
  lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["headwords"], Json::array({"twin"}));  // not the other entry of the same text

  r = run_program({LEXITAB_BINARY, "match", "--json", "-s", "prefix", path("words.lexitab"), "ban"});
  lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["match"], "prefix");
  EXPECT_TRUE(lines[0]["distance"].is_null());
}

// JSON is for programs: control characters are escaped there, and the
// strings hold the bytes as they are.
TEST_F(Query, JsonEscapesControlCharacters) {
  for (const char* command : {"define", "match"}) {
    ProgramResult r = run_program({LEXITAB_BINARY, command, "--json", path("words.lexitab"), "zap\x1b]0;title\x07"});
    ASSERT_EQ(r.status, 0) << command << ": " << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("zap\\u001b]0;title\\u0007"), std::string::npos) << r.out;
    std::vector<Json> lines = json_lines(r.out);
    // match also finds the key of its letters form, "zap0title" (a derived
    // form: stored where ICU is built in).
    ASSERT_EQ(lines.size(), std::string(command) == "match" && case_folding_available() ? 2u : 1u) << command;
    EXPECT_EQ(lines[0]["key"], "zap\x1b]0;title\x07");
    if (lines[0].contains("article")) {
      EXPECT_EQ(lines[0]["article"], "Title \x1b]0;pwned\x07 set.\r\nA lone CR\rhere");
    }
  }
}

// A file without an entry table names no headwords: a key stands for
// itself, and define gives what the key shows.
TEST_F(Query, WithoutAnEntryTableTheKeyIsTheHeadword) {
  ProgramResult r = run_program({LEXITAB_BINARY, "match", "--json", "-s", "fuzzy", "-d", "2", path("plain.lexitab"), "appl"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Json> lines = json_lines(r.out);
  // 'apple' (one edit) and 'Apple' (two) are one answer, in the spelling
  // closer to the query.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["key"], "apple");
  EXPECT_EQ(lines[0]["distance"], 1);
  EXPECT_EQ(lines[0]["headwords"], Json::array({"apple"}));
  r = run_program({LEXITAB_BINARY, "define", "--json", path("plain.lexitab"), "banana"});
  ASSERT_EQ(r.status, 0) << r.err;
  lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["headword"], "banana");
  EXPECT_EQ(lines[0]["aliases"], Json::array());
  EXPECT_EQ(lines[0]["article"], "A long fruit.");
}

// An entry whose article is larger than the memory the process may take
// is that file's failure, status 2 and a message, never an abort; the
// other files are still searched.
TEST(QueryMemory, AnArticleLargerThanMemoryIsAnError) {
  if (!memory_caps_apply()) GTEST_SKIP() << "memory caps do not apply under an emulator or a sanitizer";
  std::string dir = make_scratch_dir();
  write_file(dir + "/big.tsv", "big\t" + std::string(64u << 20, 'x') + "\nsmall\tshort\n");
  ProgramResult r = run_program({LEXITAB_BINARY, "build", "-q", "-o", dir + "/big.lexitab", dir + "/big.tsv"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunOptions capped;
  capped.address_space = 56ull << 20;
  r = run_program({LEXITAB_BINARY, "define", dir + "/big.lexitab", "small"}, capped);
  ASSERT_EQ(r.status, 0) << "the cap leaves no room to run: " << r.err;
  for (const char* option : {"--json", "--"}) {
    r = run_program({LEXITAB_BINARY, "define", option, dir + "/big.lexitab", dir + "/big.lexitab", "big"}, capped);
    EXPECT_EQ(r.signal, 0) << option;
    EXPECT_EQ(r.status, 2) << option << ": " << r.err;
    EXPECT_NE(r.err.find("big.lexitab: out of memory"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  remove_tree(dir);
}

// An answer that cannot be written is not 'nothing found' (1): scripts
// testing the status would take a full disk for a missing word.
TEST_F(Query, AnAnswerNotWrittenIsStatus2) {
  RunOptions full;
  full.stdout_path = "/dev/full";
  const std::vector<std::vector<std::string>> commands = {
      {"define", path("words.lexitab"), "banana"},
      {"define", "--json", path("words.lexitab"), "banana"},
      {"match", path("words.lexitab"), "banana"},
      {"match", "-s", "prefix", path("words.lexitab"), ""},
  };
  for (const auto& args : commands) {
    std::vector<std::string> argv{LEXITAB_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramResult r = run_program(argv, full);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("lexitab " + args[0] + ": cannot write standard output"), std::string::npos) << r.err;
  }
  // Nothing found writes nothing, and stays 1.
  EXPECT_EQ(run_program({LEXITAB_BINARY, "define", path("words.lexitab"), "cherry"}, full).status, 1);
}

// A name that is not UTF-8 still gives a line that parses, the bytes that
// are not UTF-8 replaced by U+FFFD; as text it is printed as it stands.
TEST_F(Query, BytesThatAreNotUtf8StillGiveJson) {
  ProgramResult text = run_program({LEXITAB_BINARY, "match", "-s", "prefix", path("words.lexitab"), "caf"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "caf\xE9\n");
  for (const char* command : {"define", "match"}) {
    ProgramResult r = run_program({LEXITAB_BINARY, command, "--json", path("words.lexitab"), "caf\xE9"});
    ASSERT_EQ(r.status, 0) << command << ": " << r.err;
    std::vector<Json> lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << command;
    EXPECT_EQ(lines[0]["key"], "caf\xEF\xBF\xBD") << command;
  }
}

}  // namespace
