// The collection as a user meets it: the folders of the search path and the
// installed dictd and StarDict dictionaries, in their order and by name;
// define and match over it; the cache the installed ones are built into
// (once, again when they change, again when the cached file is damaged, and
// once for processes that start together); lexitab list and add.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dictd_number.h"
#include "run_program.h"
#include "stardict_files.h"

namespace {

using Json = nlohmann::json;

// Writes DIR/NAME.index and DIR/NAME.dict of the entries.
void write_dictd(const std::string& dir, const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text, index;
  for (const auto& [word, article] : entries) {
    index += word + "\t" + dictd_number(text.size()) + "\t" + dictd_number(article.size()) + "\n";
    text += article;
  }
  write_file(dir + "/" + name + ".dict", text);
  write_file(dir + "/" + name + ".index", index);
}

void write_book(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
  stardict_test::Plan plan;
  plan.entries = entries;
  plan.synonyms = {};
  ASSERT_TRUE(stardict_test::write_stardict(dir, plan, stardict_test::lay_out(plan)));
}

std::vector<std::string> names_in(const std::string& dir, const std::string& ending) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
      names.push_back(name);
    }
  }
  closedir(d);
  return names;
}

class Collection : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_scratch_dir();
    for (const char* sub : {"/home", "/one", "/two", "/sources", "/sources/book", "/cache"}) {
      ASSERT_EQ(mkdir((dir_ + sub).c_str(), 0755), 0);
    }
    build("one/words", "apple\tA round fruit.\nbanana\tA long fruit.\n", "Words");
    build("two/words", "apple\tShadowed: the first folder's words is the one.\n", "Hidden");
    build("two/more", "apple\tAnother fruit.\ncherry\tRed.\n", "More");
    write_dictd(dir_ + "/sources", "gloss", {{"apple", "From dictd: a fruit.\n"}, {"date", "From dictd: a day.\n"}});
    write_book(dir_ + "/sources/book", {{"apple", "From StarDict: a fruit."}, {"elder", "From StarDict: a tree."}});
  }
  void TearDown() override { remove_tree(dir_); }

  void build(const std::string& name, const std::string& tsv, const std::string& title) {
    write_file(dir_ + "/" + name + ".tsv", tsv);
    ProgramResult r = run_program(
        {LEXITAB_BINARY, "build", "-q", "--name", title, "-o", dir_ + "/" + name + ".lexitab", dir_ + "/" + name + ".tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    unlink((dir_ + "/" + name + ".tsv").c_str());
  }

  RunOptions environment(std::vector<std::string> more = {}) const {
    RunOptions o;
    o.environment = {"HOME=" + dir_ + "/home", "LEXITAB_PATH=" + dir_ + "/one:" + dir_ + "/two",
                     "LEXITAB_SOURCE_PATH=" + dir_ + "/sources", "XDG_CACHE_HOME=" + dir_ + "/cache",
                     "STARDICT_DATA_DIR="};
    for (const std::string& m : more) {  // a later setting replaces an earlier one
      std::string name = m.substr(0, m.find('=') + 1);
      o.environment.erase(std::remove_if(o.environment.begin(), o.environment.end(),
                                         [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
                          o.environment.end());
      o.environment.push_back(m);
    }
    o.timeout_ms = 120000;
    return o;
  }
  ProgramResult lexitab(std::vector<std::string> args, const RunOptions& o) const {
    args.insert(args.begin(), LEXITAB_BINARY);
    return run_program(args, o);
  }
  ProgramResult lexitab(std::vector<std::string> args) const { return lexitab(std::move(args), environment()); }
  std::string cache() const { return dir_ + "/cache/lexitab"; }

  std::string dir_;
};

TEST_F(Collection, ListsTheSearchPathThenTheInstalledInOrderFirstOfANameWins) {
  ProgramResult r = lexitab({"list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Json> rows;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) rows.push_back(Json::parse(line));
  ASSERT_EQ(rows.size(), 4u) << r.out;
  const char* names[] = {"words", "more", "book", "gloss"};  // a folder's by name
  const char* formats[] = {"lexitab", "lexitab", "stardict", "dictd"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["name"], names[i]);
    EXPECT_EQ(rows[i]["format"], formats[i]);
    EXPECT_EQ(rows[i]["entries"], 2) << rows[i].dump();
  }
  EXPECT_EQ(rows[0]["file"], dir_ + "/one/words.lexitab");
  EXPECT_EQ(rows[0]["title"], "Words");
  EXPECT_EQ(rows[0]["source"], nullptr);
  EXPECT_EQ(rows[2]["source"], dir_ + "/sources/book/book.ifo");
  EXPECT_EQ(rows[3]["source"], dir_ + "/sources/gloss.index");
  EXPECT_EQ(rows[2]["title"], "Fruit");
  EXPECT_EQ(rows[2]["file"].get<std::string>().rfind(cache() + "/book-", 0), 0u) << rows[2].dump();

  r = lexitab({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("gloss "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(dir_ + "/sources/gloss.index [dictd]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(dir_ + "/sources/book/book.ifo [stardict]\n"), std::string::npos) << r.out;
}

TEST_F(Collection, WithoutLexitabPathTheXdgFolders) {
  for (const char* sub : {"/data", "/data/lexitab", "/dirs1", "/dirs1/lexitab", "/dirs2", "/dirs2/lexitab"}) {
    ASSERT_EQ(mkdir((dir_ + sub).c_str(), 0755), 0);
  }
  ASSERT_EQ(rename((dir_ + "/two/more.lexitab").c_str(), (dir_ + "/dirs2/lexitab/more.lexitab").c_str()), 0);
  ASSERT_EQ(rename((dir_ + "/one/words.lexitab").c_str(), (dir_ + "/dirs1/lexitab/words.lexitab").c_str()), 0);
  RunOptions o = environment({"LEXITAB_PATH=", "XDG_DATA_HOME=" + dir_ + "/data",
                              "XDG_DATA_DIRS=" + dir_ + "/dirs1:" + dir_ + "/dirs2", "LEXITAB_SOURCE_PATH=/nonexistent"});
  ProgramResult r = lexitab({"define", "apple"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "apple (Words)\nA round fruit.\n\napple (More)\nAnother fruit.\n");
  // lexitab add builds into the first: $XDG_DATA_HOME/lexitab.
  write_file(dir_ + "/fig.tsv", "fig\tA soft fruit.\n");
  r = lexitab({"add", "-q", dir_ + "/fig.tsv"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  r = lexitab({"define", "-d", "fig", "fig"}, o);
  EXPECT_EQ(r.out, "fig (fig)\nA soft fruit.\n") << r.err;
  EXPECT_EQ(read_file(dir_ + "/data/lexitab/fig.lexitab").substr(0, 7), "lexitab");
}

TEST_F(Collection, DefineSearchesEveryDictionaryInTheCollectionsOrder) {
  ProgramResult r = lexitab({"define", "apple"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "apple (Words)\nA round fruit.\n\napple (More)\nAnother fruit.\n\napple (Fruit)\nFrom StarDict: a fruit.\n\n"
            "apple (gloss)\nFrom dictd: a fruit.\n");
  r = lexitab({"match", "-s", "prefix", "e"});
  EXPECT_EQ(r.out, "elder\n") << r.err;
}

TEST_F(Collection, PickedByNameInTheOrderGivenEachWordItsAnswers) {
  ProgramResult r = lexitab({"define", "-d", "book", "-d", "more", "apple", "elder", "cherry"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "apple (Fruit)\nFrom StarDict: a fruit.\n\napple (More)\nAnother fruit.\n\nelder (Fruit)\nFrom StarDict: a "
            "tree.\n\ncherry (More)\nRed.\n");
  // A word found nowhere: status 1, the others still answered.
  r = lexitab({"define", "--json", "-d", "gloss", "date", "fig"});
  EXPECT_EQ(r.status, 1) << r.err;
  std::istringstream in(r.out);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(Json::parse(first)["word"], "date") << r.out;
  EXPECT_EQ(Json::parse(first)["headword"], "date");
  r = lexitab({"define", "-d", "nothing", "apple"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no dictionary named 'nothing'"), std::string::npos) << r.err;
  r = lexitab({"match", "--dictionary", "gloss", "-s", "prefix", "-l", "1", "a"});
  EXPECT_EQ(r.out, "apple\n") << r.err;
}

TEST_F(Collection, FilesBeforeWordsAndAWordThatNamesAFile) {
  std::string words = dir_ + "/one/words.lexitab";
  ProgramResult r = lexitab({"define", words, "banana"});
  EXPECT_EQ(r.out, "banana (Words)\nA long fruit.\n") << r.err;
  r = lexitab({"define", "-f", words, "banana", "apple"});
  EXPECT_EQ(r.out, "banana (Words)\nA long fruit.\n\napple (Words)\nA round fruit.\n") << r.err;
  // "date" names a file here: a file first, then a word; with -a both are words.
  write_file(dir_ + "/date", "not a dictionary");
  RunOptions o = environment();
  r = lexitab({"define", dir_ + "/date", "apple"}, o);
  EXPECT_EQ(r.status, 2) << r.out;
  r = lexitab({"define", "-a", dir_ + "/date", "date"}, o);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "date (gloss)\nFrom dictd: a day.\n");
}

TEST_F(Collection, InstalledDictionariesBuiltOnceAndAgainWhenTheyChange) {
  ProgramResult r = lexitab({"define", "-d", "gloss", "apple"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> built = names_in(cache(), ".lexitab");
  ASSERT_EQ(built.size(), 1u);
  // With the key list that match's listed strategies read.
  EXPECT_NE(lexitab({"info", cache() + "/" + built[0]}).out.find("\nkey list: offset "), std::string::npos);
  struct stat first, again;
  ASSERT_EQ(stat((cache() + "/" + built[0]).c_str(), &first), 0);
  r = lexitab({"define", "-d", "gloss", "apple"});
  ASSERT_EQ(stat((cache() + "/" + built[0]).c_str(), &again), 0);
  EXPECT_EQ(first.st_ino, again.st_ino);
  EXPECT_EQ(first.st_mtim.tv_nsec, again.st_mtim.tv_nsec);
  // The same size, another text and time: built again, the old file gone.
  write_dictd(dir_ + "/sources", "gloss", {{"apple", "From dictd: a pome.\n"}, {"date", "From dictd: a day.\n"}});
  struct timespec later[2] = {{0, UTIME_OMIT}, {first.st_mtim.tv_sec + 5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/sources/gloss.dict").c_str(), later, 0), 0);
  r = lexitab({"define", "-d", "gloss", "apple"});
  EXPECT_EQ(r.out, "apple (gloss)\nFrom dictd: a pome.\n") << r.err;
  std::vector<std::string> now = names_in(cache(), ".lexitab");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], built[0]);
}

TEST_F(Collection, ADamagedCachedFileIsBuiltAgainNeverAnsweredFrom) {
  ProgramResult r = lexitab({"define", "-d", "book", "elder"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> built = names_in(cache(), ".lexitab");
  ASSERT_EQ(built.size(), 1u);
  const std::string path = cache() + "/" + built[0];
  const std::string whole = read_file(path);
  struct Damage {
    const char* what;
    std::string bytes;
  } damages[] = {
      {"cut short", whole.substr(0, whole.size() - 9)},
      {"its header overwritten", std::string(64, 'x') + whole.substr(64)},
      {"empty", ""},
  };
  for (const Damage& d : damages) {
    write_file(path, d.bytes);
    r = lexitab({"define", "-d", "book", "elder"});
    EXPECT_EQ(r.status, 0) << d.what << ": " << r.err;
    EXPECT_EQ(r.out, "elder (Fruit)\nFrom StarDict: a tree.\n") << d.what;
    EXPECT_EQ(read_file(path), whole) << d.what;
  }
}

TEST_F(Collection, ProcessesStartedTogetherBuildOnce) {
#ifndef COUNT_RENAMES
  GTEST_SKIP() << "no preloaded hook in a cross build";
#else
  if (!preload_hooks_apply()) GTEST_SKIP() << "a preloaded hook does not apply under an emulator or a sanitizer";
  // Enough entries that a build takes a while, so that the processes meet.
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 40000; ++i) entries.push_back({"w" + std::to_string(100000 + i), "Entry " + std::to_string(i)});
  write_dictd(dir_ + "/sources", "large", entries);
  const std::string log = dir_ + "/renames";
  RunOptions o = environment({"LD_PRELOAD=" COUNT_RENAMES, "LEXITAB_RENAME_LOG=" + log,
                              "LEXITAB_RENAME_UNDER=" + cache() + "/"});
  std::vector<RunningProgram> running;
  for (int i = 0; i < 4; ++i) running.push_back(start_program({LEXITAB_BINARY, "define", "-d", "large", "w100007"}, o));
  for (RunningProgram& p : running) {
    ProgramResult r = finish_program(p);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "w100007 (large)\nEntry 7\n");
  }
  std::string renames = read_file(log);
  EXPECT_EQ(std::count(renames.begin(), renames.end(), '\n'), 1) << renames;
#endif
}

TEST_F(Collection, AddBuildsIntoTheFirstFolderAndBesideAStardictBook) {
  write_file(dir_ + "/fig.tsv", "fig\tA soft fruit.\n");
  ProgramResult r = lexitab({"add", dir_ + "/fig.tsv", dir_ + "/sources/gloss.index"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("fig.tsv: 1 entries, "), std::string::npos) << r.err;
  r = lexitab({"define", "-d", "fig", "-d", "gloss", "fig", "date"});
  EXPECT_EQ(r.out, "fig (fig)\nA soft fruit.\n\ndate (gloss)\nFrom dictd: a day.\n") << r.err;
  EXPECT_EQ(read_file(dir_ + "/one/gloss.lexitab").substr(0, 7), "lexitab");

  r = lexitab({"add", "--beside", dir_ + "/sources/book/book.ifo"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = lexitab({"info", dir_ + "/sources/book/book.lexitab"});
  EXPECT_NE(r.out.find("(raw StarDict)"), std::string::npos) << r.out;
  r = lexitab({"add", "--beside", dir_ + "/fig.tsv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--beside is for StarDict"), std::string::npos) << r.err;
}

}  // namespace
