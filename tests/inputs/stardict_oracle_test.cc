// The StarDict reader, and dictionaries lexitab build makes from StarDict
// files, against independent programs: sdcv (Debian's StarDict console)
// looks words up in the same files, and pyglossary writes a dictionary with
// synonyms from a word list. Each test is skipped when its tool or data is
// not installed.
//
// "Holds": an article holds what sdcv prints for a word when, with every
// run of white space in both turned into one space and the ends trimmed,
// sdcv's definition is part of the article. sdcv puts a line break before
// each field and keeps a field's own white space at its ends; the reader
// trims fields and joins them with one line break, so only white space may
// differ when the two agree.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "inputs/dict_text.h"
#include "inputs/entry.h"
#include "inputs/stardict_reader.h"
#include "oracle.h"
#include "run_program.h"

namespace {

struct Collected {
  std::vector<std::string> words, articles;
  std::vector<std::pair<std::string, std::uint32_t>> synonyms;
  StardictBook book;
};

Collected collect(const std::string& ifo, MarkupMode mode) {
  Collected c;
  c.book = read_stardict(
      ifo, mode,
      [&](const StardictEntry& e) {
        c.words.emplace_back(e.headword);
        // An entry whose data another's is too has that one's article.
        c.articles.push_back(e.same_data_as == e.number ? std::string(e.article) : c.articles[e.same_data_as]);
      },
      [&](const StardictSynonym& s) { c.synonyms.emplace_back(std::string(s.word), s.entry); });
  return c;
}

bool holds(const std::string& article, const std::string& definition) {
  return squeezed(article).find(squeezed(definition)) != std::string::npos;
}


std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

struct Query {
  std::string word;      // what sdcv is asked
  std::string headword;  // the entry whose article answers it
  std::string article;   // as the reader gave it
};

// Asks sdcv for every query in one run (-n: no prompts, -j: JSON, one line
// per word, -e: exact matches only) and holds each answer to the reader's
// article. Returns the number of articles equal to sdcv's definition once
// white space is squeezed.
int compare_with_sdcv(const std::string& data_dir, const std::vector<Query>& queries) {
  std::vector<std::string> argv = {"sdcv", "-n", "-j", "-e", "--data-dir", data_dir};
  for (const auto& q : queries) argv.push_back(q.word);
  ProgramResult sdcv = run_host_tool(argv);
  EXPECT_EQ(sdcv.status, 0) << sdcv.err;
  std::istringstream lines(sdcv.out);
  std::string line;
  int equal = 0, failures = 0;
  for (const auto& q : queries) {
    if (!std::getline(lines, line)) {
      ADD_FAILURE() << "sdcv gave no answer for '" << q.word << "' and the words after it";
      return equal;
    }
    nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
    if (!answer.is_array()) {
      ADD_FAILURE() << "sdcv's answer for '" << q.word << "' is not a JSON array: " << line;
      continue;
    }
    bool found = false, held = false, same = false;
    std::string definition;
    for (const auto& item : answer) {
      if (!item.contains("word") || item["word"] != q.headword) continue;
      found = true;
      definition = item.value("definition", "");
      held = held || holds(q.article, definition);
      same = same || squeezed(q.article) == squeezed(definition);
    }
    equal += same;
    if ((!found || !held) && ++failures <= 10) {
      ADD_FAILURE() << "'" << q.word << "' (entry '" << q.headword << "'): "
                    << (found ? "the article does not hold sdcv's definition" : "sdcv did not find it")
                    << "\n  article:    " << q.article << "\n  definition: " << definition;
    }
  }
  EXPECT_EQ(failures, 0);
  return equal;
}

// A seeded sample of `count` entry numbers, the first and last included.
std::vector<std::size_t> sample(std::size_t entries, std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::set<std::size_t> chosen = {0, entries - 1};
  while (chosen.size() < std::min(count, entries)) chosen.insert(random() % entries);
  return {chosen.begin(), chosen.end()};
}

const char* const CZECH_IFO = LEXITAB_REAL_STARDICT_IFO;

// The article `lookup` prints for `word`; *found when it matched the whole
// word and printed an article.
std::string looked_up(const std::string& dict, const std::string& word, bool* found) {
  ProgramResult r = run_program({LOOKUP_BINARY, dict, word});
  EXPECT_EQ(r.status, 0) << word << ": " << r.out;
  std::size_t article = r.out.find("Article is:\n");
  *found = article != std::string::npos &&
           r.out.find("Found " + std::to_string(word.size()) + " chars match") != std::string::npos;
  return *found ? r.out.substr(article + 12) : std::string();
}

// Runs lexitab build on `ifo` into `dict`.
bool built(const std::string& ifo, const std::string& dict, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {LEXITAB_BINARY, "build", "-q", "-o", dict};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(ifo);
  ProgramResult r = run_program(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0;
}

// A real dictionary of Pango markup ('g' fields): sdcv renders the markup
// itself, so this holds the reader's rendering to an independent one.
TEST(StardictOracle, RealDictionaryAgreesWithSdcv) {
  if (!std::ifstream(CZECH_IFO)) GTEST_SKIP() << CZECH_IFO << " is not installed (stardict-czech)";
  if (!compressed_dict_available()) GTEST_SKIP() << "its .dict.dz needs zlib";
  if (!host_tool_runs({"sdcv", "--version"})) GTEST_SKIP() << "sdcv is not installed";
  Collected c = collect(CZECH_IFO, MarkupMode::render);
  ASSERT_EQ(c.words.size(), c.book.info.wordcount);
  ASSERT_GT(c.words.size(), 1000u);
  std::vector<Query> queries;
  for (std::size_t i : sample(c.words.size(), 400, 20261208)) {
    if (c.words[i].empty() || c.words[i][0] == '-') continue;  // sdcv would take it for an option
    queries.push_back({c.words[i], c.words[i], c.articles[i]});
  }
  int equal = compare_with_sdcv(directory_of(CZECH_IFO), queries);
  std::printf("%d of %zu sampled articles equal sdcv's definition once white space is squeezed\n", equal,
              queries.size());
}

// The same through the programs: the dictionary lexitab build makes of it
// answers each sampled headword, through lookup, with an article that holds
// what sdcv prints.
TEST(StardictOracle, BuiltDictionaryAgreesWithSdcv) {
  if (!std::ifstream(CZECH_IFO)) GTEST_SKIP() << CZECH_IFO << " is not installed (stardict-czech)";
  if (!compressed_dict_available()) GTEST_SKIP() << "its .dict.dz needs zlib";
  if (!host_tool_runs({"sdcv", "--version"})) GTEST_SKIP() << "sdcv is not installed";
  std::string dir = make_scratch_dir();
  std::string dict = dir + "/czech.lexitab";
  ASSERT_TRUE(built(CZECH_IFO, dict));
  Collected c = collect(CZECH_IFO, MarkupMode::render);  // the headwords
  std::vector<Query> queries;
  for (std::size_t i : sample(c.words.size(), programs_run_slowly() ? 40 : 400, 20261209)) {
    const std::string& word = c.words[i];
    if (word.empty() || word[0] == '-') continue;  // sdcv would take it for an option
    bool found;
    std::string article = looked_up(dict, word, &found);
    EXPECT_TRUE(found) << "lookup did not find the headword '" << word << "'";
    if (found) queries.push_back({word, word, article});
  }
  int equal = compare_with_sdcv(directory_of(CZECH_IFO), queries);
  std::printf("%d of %zu sampled headwords: lookup's article equals sdcv's definition once white space is squeezed\n",
              equal, queries.size());
  remove_tree(dir);
}

// pyglossary's tab format: `word|synonym|synonym<TAB>article`, with \n, \t
// and \\ escapes in the article.
struct TabEntry {
  std::string headword;
  std::vector<std::string> synonyms;
  std::string article;
};

std::string tab_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// Words of letters, some of them outside ASCII, none repeated across
// headwords and synonyms, so that every synonym names one entry. No two
// differ only in case: sdcv's exact match ignores case and answers with one
// of such words only (asked for 'eA', it gave the entry of the synonym 'ea').
std::vector<TabEntry> make_word_list(unsigned seed, std::size_t count) {
  std::mt19937 random(seed);
  const std::vector<std::string> letters = {"a", "b", "c", "d", "e", "k", "l", "m", "o", "r", "s", "t", "u", "z",
                                            "\xC3\xA1", "\xC5\x99", "\xC5\xBE", "A", "K", "T"};
  std::set<std::string> used;
  auto word = [&] {
    while (true) {
      std::string w;
      std::size_t length = 2 + random() % 9;
      for (std::size_t i = 0; i < length; ++i) w += letters[random() % letters.size()];
      std::string key = w;
      for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (used.insert(key).second) return w;
    }
  };
  std::vector<TabEntry> list;
  for (std::size_t i = 0; i < count; ++i) {
    TabEntry e;
    e.headword = word();
    for (std::size_t k = random() % 4; k > 0; --k) e.synonyms.push_back(word());
    switch (random() % 3) {
      case 0:
        e.article = "Plain text about " + e.headword + ".";
        break;
      case 1:
        e.article = "Two lines:\nthe second\tafter a tab, and a backslash \\ too.";
        break;
      default:
        e.article = "<b>" + e.headword + "</b> &amp; <i>markup</i><br>kept";
    }
    list.push_back(e);
  }
  return list;
}

// Writes `list` as DIR/out/words.ifo and the files beside it, through
// pyglossary's tab format. pyglossary sorts entries in a database named
// after its input file, in a cache shared by every run, so the input is
// named after the scratch directory: two tests running at once would
// otherwise write the same database.
bool write_with_pyglossary(const std::vector<TabEntry>& list, const std::string& dir) {
  std::string tab;
  for (const auto& e : list) {
    tab += e.headword;
    for (const auto& s : e.synonyms) tab += "|" + s;
    tab += "\t" + tab_escaped(e.article) + "\n";
  }
  std::string input = dir + "/" + dir.substr(dir.rfind('/') + 1) + ".txt";
  write_file(input, tab);
  std::vector<std::string> argv = {"pyglossary", input, dir + "/out/words.ifo", "--read-format=Tabfile",
                                   "--write-format=Stardict", "--no-progress-bar", "--no-color", "-v1"};
  if (!compressed_dict_available()) argv.push_back("--write-options=dictzip=False");
  ProgramResult made = run_host_tool(argv);
  EXPECT_EQ(made.status, 0) << made.out << made.err;
  return made.status == 0;
}

TEST(StardictOracle, PyglossaryDictionaryWithSynonyms) {
  if (!host_tool_runs({"pyglossary", "--version"})) GTEST_SKIP() << "pyglossary is not installed";
  std::string dir = make_scratch_dir();
  std::vector<TabEntry> list = make_word_list(42, 300);
  std::size_t synonym_count = 0;
  for (const auto& e : list) synonym_count += e.synonyms.size();
  ASSERT_TRUE(write_with_pyglossary(list, dir));

  Collected c = collect(dir + "/out/words.ifo", MarkupMode::keep);
  EXPECT_FALSE(c.book.files.syn.empty()) << "pyglossary wrote no .syn";
  ASSERT_EQ(c.words.size(), list.size());
  ASSERT_EQ(c.synonyms.size(), synonym_count);
  std::map<std::string, std::size_t> entry_of;  // headword -> entry number
  for (std::size_t i = 0; i < c.words.size(); ++i) entry_of[c.words[i]] = i;
  std::vector<Query> queries;
  std::map<std::string, std::uint32_t> named;  // synonym -> entry number, as read
  for (const auto& [word, entry] : c.synonyms) named[word] = entry;
  for (const auto& e : list) {
    auto at = entry_of.find(e.headword);
    ASSERT_NE(at, entry_of.end()) << e.headword << " was not read";
    EXPECT_EQ(c.articles[at->second], e.article) << e.headword;
    for (const auto& s : e.synonyms) {
      auto n = named.find(s);
      ASSERT_NE(n, named.end()) << "synonym " << s << " of " << e.headword << " was not read";
      EXPECT_EQ(c.words[n->second], e.headword) << "synonym " << s;
    }
  }
  // sdcv answers a synonym with the entry it names, under that entry's headword.
  std::mt19937 random(7);
  for (std::size_t i : sample(list.size(), 60, 9)) {
    const TabEntry& e = list[i];
    const std::string& article = c.articles[entry_of[e.headword]];
    queries.push_back({e.headword, e.headword, article});
    if (!e.synonyms.empty()) queries.push_back({e.synonyms[random() % e.synonyms.size()], e.headword, article});
  }
  if (host_tool_runs({"sdcv", "--version"})) compare_with_sdcv(dir + "/out", queries);
  remove_tree(dir);
}

// A pyglossary-written dictionary with synonyms through lexitab build:
// every synonym is found by lookup with its entry's article, and for a
// sample of synonyms and headwords that article holds what sdcv prints.
// Markup is kept, so that articles are as written.
TEST(StardictOracle, EverySynonymIsFoundByLookup) {
  if (!host_tool_runs({"pyglossary", "--version"})) GTEST_SKIP() << "pyglossary is not installed";
  std::string dir = make_scratch_dir();
  std::vector<TabEntry> list = make_word_list(43, 300);
  ASSERT_TRUE(write_with_pyglossary(list, dir));
  std::string dict = dir + "/words.lexitab";
  ASSERT_TRUE(built(dir + "/out/words.ifo", dict, {"--markup", "keep"}));
  std::mt19937 random(11);
  std::vector<Query> queries;
  std::size_t synonyms = 0, found_count = 0;
  for (const auto& e : list) {
    for (const auto& s : e.synonyms) {
      // Where programs run slowly, one synonym in five.
      if (programs_run_slowly() && random() % 5 != 0) continue;
      ++synonyms;
      bool found;
      std::string article = looked_up(dict, s, &found);
      // A key another name's form shares shows that entry's article too.
      EXPECT_TRUE(found && article.find(e.article) != std::string::npos)
          << "synonym '" << s << "' of '" << e.headword << "': " << article;
      found_count += found;
      if (found && random() % 5 == 0) queries.push_back({s, e.headword, article});
    }
    if (random() % 5 == 0) {
      bool found;
      std::string article = looked_up(dict, e.headword, &found);
      EXPECT_TRUE(found) << e.headword;
      if (found) queries.push_back({e.headword, e.headword, article});
    }
  }
  EXPECT_GT(synonyms, programs_run_slowly() ? 40u : 300u);
  EXPECT_EQ(found_count, synonyms);
  std::printf("%zu of %zu synonyms found by lookup with their entry's article\n", found_count, synonyms);
  if (host_tool_runs({"sdcv", "--version"})) {
    int equal = compare_with_sdcv(dir + "/out", queries);
    std::printf("%d of %zu sampled synonyms and headwords: lookup's article equals sdcv's definition once white "
                "space is squeezed\n", equal, queries.size());
  }
  remove_tree(dir);
}

}  // namespace
