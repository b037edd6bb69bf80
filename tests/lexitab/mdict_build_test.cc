// MDict dictionaries through lexitab build, lookup and define: redirects
// become keys of the entry they name, markup is rendered or kept, the
// header describes the file, .mdd resources are counted and an .mdd given
// as input is refused; damaged files are refused with where and what is
// wrong, and write nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_fixture.h"
#include "keys/case_fold.h"
#include "mdict_files.h"
#include "run_program.h"

namespace {

using namespace mdict_test;

using Found = LookedUp;

class MdictBuild : public BuildCli {
 protected:
  std::string mdx() const { return dir_ + "/book.mdx"; }
  void write(const Plan& plan, const std::string& name = "book.mdx") {
    write_file(dir_ + "/" + name, mdict_bytes(plan));
  }
  ProgramResult build_loud(std::vector<std::string> args) {
    std::vector<std::string> argv{LEXITAB_BINARY, "build", "-o", target_};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
  }
};

TEST_F(MdictBuild, RedirectsBecomeKeysOfTheirEntry) {
  Plan p;
  p.entries = {{"apple", "<b>apple</b> A round fruit."},
               {"banana", "A long <i>yellow</i> fruit.\r\n"},
               {"cherry", "@@@LINK=apple"},
               {"Kirsche", "@@@LINK=cherry\r\n"},  // a redirect to a redirect
               {"nada", "@@@LINK=nothing"},
               {"one", "@@@LINK=two"},
               {"two", "@@@LINK=one"}};
  write(p);
  ProgramResult r = build_loud({mdx()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("lexitab build: 2 entries (0 repeated lines stored once)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("lexitab build: from MDict: 2 links made keys, 3 links to no entry left out, 0 resources in "
                       "0 .mdd files left out\n"),
            std::string::npos)
      << r.err;
  ProgramResult dump = run_program({LEXITAB_BINARY, "dump", target_});
  EXPECT_EQ(dump.out,
            "apple\tapple A round fruit.\nKirsche\t\\=apple\ncherry\t\\=apple\nbanana\tA long yellow fruit.\n");
  const std::string apple = look_up(target_, "apple").offset;
  for (const char* key : {"cherry", "Kirsche", case_folding_available() ? "kirsche" : "Kirsche"}) {
    Found f = look_up(target_, key);
    EXPECT_TRUE(f.found) << key;
    EXPECT_EQ(f.article, "apple A round fruit.") << key;
    EXPECT_EQ(f.offset, apple) << key << ": the redirect's article was copied";
  }
  for (const char* key : {"nada", "one", "two"}) EXPECT_FALSE(look_up(target_, key).found) << key;
  ProgramResult define = run_program({LEXITAB_BINARY, "define", target_, "Kirsche"});
  EXPECT_EQ(define.status, 0);
  EXPECT_EQ(define.out, "apple (Fruit)\napple A round fruit.\n");
  ProgramResult info = run_program({LEXITAB_BINARY, "info", target_});
  EXPECT_NE(info.out.find("name: Fruit\ndescription: Fruit & nuts\n"), std::string::npos) << info.out;
}

// Every headword of each layout is found by lookup and define with its
// article: version 2.0 and 1.2, every packing, UTF-16.
TEST_F(MdictBuild, EveryHeadwordIsFoundInEveryLayout) {
  for (const char* version : {"2.0", "1.2"}) {
    for (Packing packing : {Packing::stored, Packing::zlib, Packing::lzo}) {
      for (const char* encoding : {"UTF-8", "UTF-16"}) {
        SCOPED_TRACE(std::string(version) + " " + encoding + " packing " + std::to_string(static_cast<int>(packing)));
        Plan p;
        p.version = version, p.encoding = encoding, p.encrypted = version[0] == '2' ? "2" : "0";
        p.key_packing = p.record_packing = packing;
        p.entries = {
            {"apple", "A round fruit."}, {"caf\xC3\xA9", "A small <b>restaurant</b>."}, {"\xE4\xB8\xAD", "middle"}};
        if (std::string(encoding) == "UTF-16") {
          for (auto& [key, record] : p.entries) key = utf16le(key), record = utf16le(record);
        }
        write(p);
        ProgramResult r = build({mdx()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"apple", "A round fruit."}, {"caf\xC3\xA9", "A small restaurant."}, {"\xE4\xB8\xAD", "middle"}};
        for (const auto& [word, article] : expected) {
          Found f = look_up(target_, word);
          EXPECT_TRUE(f.found) << word;
          EXPECT_EQ(f.article, article) << word;
          ProgramResult define = run_program({LEXITAB_BINARY, "define", target_, word});
          EXPECT_EQ(define.out, word + " (Fruit)\n" + article + "\n");
        }
      }
    }
  }
}

TEST_F(MdictBuild, MarkupIsRenderedOrKept) {
  Plan p;
  p.entries = {{"apple", "<div class=\"e\"><b>apple</b> &amp; pear</div>\r\n"},
               {"path", "C:\\dir\\new \\\\ \\"}};  // backslashes, as they are set aside
  write(p);
  ASSERT_EQ(build({mdx()}).status, 0);
  EXPECT_EQ(look_up(target_, "apple").article, "apple & pear");
  EXPECT_EQ(look_up(target_, "path").article, "C:\\dir\\new \\\\ \\");
  ASSERT_EQ(build({"--markup", "keep", "--name", "Obst", mdx()}).status, 0);
  EXPECT_EQ(look_up(target_, "apple").article, "<div class=\"e\"><b>apple</b> &amp; pear</div>\r\n");
  EXPECT_NE(run_program({LEXITAB_BINARY, "info", target_}).out.find("name: Obst\n"), std::string::npos);
  p.format = "Text";  // plain text: '<' is a character
  p.entries = {{"less", "  a <b> c  "}};
  write(p);
  ASSERT_EQ(build({mdx()}).status, 0);
  EXPECT_EQ(look_up(target_, "less").article, "a <b> c");
  write_file(dir_ + "/in.tsv", "a\tb\n");
  ProgramResult usage = build({"--markup", "keep", dir_ + "/in.tsv"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("--markup goes with StarDict or MDict input"), std::string::npos) << usage.err;
}

TEST_F(MdictBuild, ResourcesAreCountedAndAnMddIsRefused) {
  write(Plan{});
  Plan resources;
  resources.resources = true;
  resources.entries = {{utf16le("\\style.css"), "body {}"}, {utf16le("\\a.png"), "\x89PNG"}};
  write(resources, "book.mdd");
  resources.entries.push_back({utf16le("\\b.png"), "\x89PNG"});
  write(resources, "book.1.mdd");
  ProgramResult r = build_loud({mdx()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("from MDict: 1 links made keys, 0 links to no entry left out, 5 resources in 2 .mdd files "
                       "left out"),
            std::string::npos)
      << r.err;
  write_file(target_, "an earlier dictionary");
  ProgramResult mdd = build({"--format", "mdict", dir_ + "/book.mdd"});
  EXPECT_EQ(mdd.status, 1);
  EXPECT_NE(mdd.err.find("book.mdd: an MDict .mdd holds a dictionary's resources (pictures, sounds, style sheets), "
                         "not its entries: give the .mdx beside it (" + dir_ + "/book.mdx)"),
            std::string::npos)
      << mdd.err;
  write(resources, "named.mdx");
  ProgramResult named = build({dir_ + "/named.mdx"});
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("named.mdx: an MDict resource file (<Library_Data>)"), std::string::npos) << named.err;
  expect_untouched();
}

TEST_F(MdictBuild, NamesThatAreNotUtf8) {
  if (!case_folding_available()) GTEST_SKIP() << "built without ICU: every key is exact";
  Plan p;
  p.entries[1].first = "ban\xE4na";
  Layout layout;
  write_file(mdx(), mdict_bytes(p, &layout));
  ProgramResult refused = build({"--keys", "folded", mdx()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("book.mdx:" + std::to_string(layout.key_blocks[0]) +
                             ": key #1: headword is not valid UTF-8"),
            std::string::npos)
      << refused.err;
  expect_untouched();
  ProgramResult stored = build_loud({mdx()});
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_NE(stored.err.find("1 headwords or aliases are not UTF-8"), std::string::npos) << stored.err;
}

// Faults of every kind are the reader's to find (tests/inputs); here the
// build reports them with the file and offset, and keeps its target.
TEST_F(MdictBuild, DamagedFilesAreRefusedAndNothingIsWritten) {
  Layout layout;
  const std::string good = mdict_bytes(Plan{}, &layout);
  Plan registered;
  registered.encrypted = "1";
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"cut short", good.substr(0, layout.record_blocks[1] + 2),
       "book.mdx:" + std::to_string(layout.record_table + 32) + ": the record blocks' "},
      {"a record block's checksum", good, "book.mdx:" + std::to_string(layout.record_blocks[0]) +
                                              ": record block #0: checksum mismatch"},
      {"Encrypted=1", mdict_bytes(registered), "book.mdx:4: header: Encrypted=\"1\": the key section is encrypted "
                                               "with a key made from the buyer's registration code"},
      {"not MDict at all", "<html>hello</html>", "book.mdx:0: not an MDict file"},
  };
  cases[1].bytes[layout.record_blocks[0] + 5] ^= 0x10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(mdx(), c.bytes);
    ProgramResult r = build({mdx()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    expect_untouched();
  }
}

// Articles are read again from their blocks as the dictionary is written,
// never held: 48 MiB of them build within 64 MiB of address space beside
// the program (about 40 MiB with its libraries).
TEST_F(MdictBuild, ArticlesAreNotHeld) {
  if (!memory_caps_apply()) GTEST_SKIP() << "memory caps do not apply under an emulator or a sanitizer";
  Plan p;
  p.entries.clear();
  const std::size_t entries = 768, size = 64 * 1024;
  for (std::size_t i = 0; i < entries; ++i) {
    std::string word = "w" + std::to_string(10000 + i);
    std::string article(size, static_cast<char>('a' + i % 26));
    article.replace(0, word.size(), word);  // every article distinct
    p.entries.push_back({word, article});
  }
  p.keys_per_block = 64, p.records_per_block = 4;
  write(p);
  RunOptions capped;
  capped.address_space = 64ull << 20;
  ProgramResult r = build({mdx()}, capped);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(look_up(target_, "w10767").article, p.entries.back().second);
}

}  // namespace
