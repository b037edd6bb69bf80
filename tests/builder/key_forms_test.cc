// The builder's inputs and derived keys: folded and unaccented forms,
// UTF-8, dictd's description entries, articles read back from inputs that
// changed since, and sources past a 16-bit count.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "inputs/article_source.h"
#include "keys/case_fold.h"
#include "inputs/dictd_reader.h"
#include "platform/progress.h"
#include "inputs/tsv_reader.h"
#include "keys/utf8.h"
#include "run_program.h"

namespace {

using namespace std::string_literals;

TEST(KeyForms, FoldedAndUnaccentedFormsOfNames) {
  if (!case_folding_available()) GTEST_SKIP() << "built without ICU";
  struct Case {
    std::string name, folded, unaccented;
  } cases[] = {
      {"apple", "apple", "apple"},
      {"Apple", "apple", "apple"},
      {"M\xC3\xBC" "de", "m\xC3\xBC" "de", "mude"},                       // Müde
      {"mu\xCC\x88" "de", "mu\xCC\x88" "de", "mude"},                     // ü written as u and a combining mark
      {"\xC3\x89" "clair", "\xC3\xA9" "clair", "eclair"},                 // Éclair
      {"na\xC3\xAF" "ve na\xC3\xAF" "ve", "na\xC3\xAF" "ve na\xC3\xAF" "ve", "naive naive"},  // a code point seen again
      {"Stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "stra\xC3\x9F" "e"},      // ß has no mark to drop
      {"\xC3\x98re", "\xC3\xB8re", "\xC3\xB8re"},                         // Øre: ø is a letter of its own
      {"\xC3\x85", "\xC3\xA5", "a"},                                      // Å
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83", "\xCF\x83\xCE\xB1\xCF\x83"},  // ΣΑΣ
      {"\xE1\xBC\x88\xCE\xB8\xE1\xBF\x86\xCE\xBD\xCE\xB1\xCE\xB9",       // Ἀθῆναι
       "\xE1\xBC\x80\xCE\xB8\xE1\xBF\x86\xCE\xBD\xCE\xB1\xCE\xB9", "\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1\xCE\xB9"},
      {"Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t", "ti\xE1\xBA\xBFng vi\xE1\xBB\x87t", "tieng viet"},  // Tiếng Việt
      {"\xED\x95\x9C\xEA\xB5\xAD", "\xED\x95\x9C\xEA\xB5\xAD", "\xED\x95\x9C\xEA\xB5\xAD"},    // 한국: syllables stay whole
      {"\xE1\x84\x80\xE1\x85\xA1", "\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},                // jamo recomposed: 가
      {"", "", ""},
  };
  KeyDeriver deriver;
  for (const Case& c : cases) {
    std::string folded, unaccented;
    ASSERT_TRUE(deriver.derive(c.name, &folded, &unaccented)) << c.name;
    EXPECT_EQ(folded, c.folded) << c.name;
    EXPECT_EQ(unaccented, c.unaccented) << c.name;
  }
  std::string folded, unaccented;
  for (const char* bad : {"bad \xFF byte", "\xC0\xAF", "cut \xE2\x82"}) {
    EXPECT_FALSE(deriver.derive(bad, &folded, &unaccented)) << bad;
  }
}

TEST(Utf8, OnlyWellFormedSequences) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", true},  // € and an emoji
      {"\xF4\x8F\xBF\xBF", true},               // U+10FFFF
      {"\xC3", false},                          // cut short
      {"\xC0\xAF", false},                      // overlong '/'
      {"\xE0\x9F\xBF", false},                  // overlong
      {"\xED\xA0\x80", false},                  // a surrogate
      {"\xF4\x90\x80\x80", false},              // past U+10FFFF
      {"\xFF", false},
      {"\x80", false},                          // a continuation byte alone
      {"ok\xE2\x28\xA1", false},                // a bad second byte
  };
  for (const Case& c : cases) EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
}

TEST(DictdInfoText, HeadingLineBlankLinesAndSharedIndentGo) {
  struct Case {
    std::string article;
    bool one_line;
    std::string text;
  } cases[] = {
      {"00-database-short\n   The Collaborative Dictionary v.0.48\n", true, "The Collaborative Dictionary v.0.48"},
      {"English-French FreeDict Dictionary ver. 0.1.6\n", true, "English-French FreeDict Dictionary ver. 0.1.6"},
      {"00-database-short\n  Two\n   lines  \n", true, "Two lines"},
      {"00-database-info\n\n   First line:\n     indented more\n\n   Last.\n\n", false,
       "First line:\n  indented more\n\nLast."},
      {"\n", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dictd_info_text(c.article, c.one_line ? "00-database-short" : "00-database-info", c.one_line), c.text)
        << c.article;
  }
}

class InputFile : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/lexitab-input-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  void write(const std::string& bytes) { std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes; }
  std::string path_;
};

// A TSV edited in place after it was read, to the same size: the article
// read back no longer has the length its record was planned with.
TEST_F(InputFile, AnInputChangedSinceItWasReadIsRefused) {
  write("a\tfirst one\nb\tsecond\n");
  InputTable table;
  Progress quiet(false);
  read_tsv(path_, table, false, quiet);
  ASSERT_EQ(table.contents.size(), 2u);
  struct Case {
    const char* now;  // the file's bytes when the articles are read again, same size
    bool refused;
  } cases[] = {
      {"a\tfirst one\nb\tsecond\n", false},
      {"a\tfirst\\nne\nb\tsecond\n", true},     // an escape makes the first article a byte shorter
      {"a\tfirst one\nb\tse\\\\nd\n", true},    // and the second one
      {"a\tFIRST ONE\nb\tSECOND\n", false},      // same lengths: the file is sound, with the new text
  };
  for (const Case& c : cases) {
    write(c.now);
    for (bool in_order : {true, false}) {
      ArticleFetcher fetcher(table);
      std::string out;
      try {
        fetcher.append(0, table.contents[0], in_order, out);
        fetcher.append(1, table.contents[1], in_order, out);
        EXPECT_FALSE(c.refused) << c.now << (in_order ? " read forward" : " read by position");
      } catch (const BuildError& e) {
        EXPECT_TRUE(c.refused) << c.now << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find("changed"), std::string::npos) << e.what();
      }
    }
  }
}

// Of many inputs only a few are held open; one closed to make room and
// opened again by its name must still be the file that was read, not one
// put in its place since.
TEST(InputTable, AnInputReplacedWhileClosedIsRefused) {
  const std::string dir = make_scratch_dir();
  InputTable table;
  Progress quiet(false);
  for (std::size_t i = 0; i <= OpenInputs::LIMIT; ++i) {
    std::string path = dir + "/" + std::to_string(i) + ".tsv";
    write_file(path, "word" + std::to_string(i) + "\tthe text of input " + std::to_string(i) + "\n");
    read_tsv(path, table, false, quiet);
  }
  std::string text;
  read_content(table, 0, text);  // the first input, opened again
  EXPECT_EQ(text, "the text of input 0");
  // Every other input read since, so that the first is the one closed.
  for (std::uint32_t c = 1; c <= OpenInputs::LIMIT; ++c) read_content(table, c, text);
  // The same bytes, in another file under the first one's name.
  write_file(dir + "/new.tsv", "word0\tthe text of input 0\n");
  ASSERT_EQ(std::rename((dir + "/new.tsv").c_str(), (dir + "/0.tsv").c_str()), 0);
  text.clear();
  try {
    read_content(table, 0, text);
    ADD_FAILURE() << "read from the file put in its place: " << text;
  } catch (const BuildError& e) {
    EXPECT_NE(std::string(e.what()).find("0.tsv: changed or unreadable"), std::string::npos) << e.what();
  }
  remove_tree(dir);
}

// Articles of more inputs than a 16-bit number counts come from their own
// input.
TEST(InputTable, MoreSourcesThanSixteenBitsCount) {
  InputTable table;
  const std::uint32_t sources = 70000;
  for (std::uint32_t s = 0; s < sources; ++s) {
    std::string text = "text of input " + std::to_string(s);
    table.sources.push_back({"input" + std::to_string(s), false, OpenInputs::NONE, text,
                             static_cast<std::uint32_t>(table.contents.size()), {}});
    if (s % 3 == 1) continue;  // an input with no articles
    table.contents.push_back({0, static_cast<std::uint32_t>(text.size())});
    table.article_lengths.push_back(static_cast<std::uint32_t>(text.size()));
  }
  ArticleFetcher fetcher(table);
  for (std::uint32_t c : {0u, 43690u, 43691u, 46000u, static_cast<std::uint32_t>(table.contents.size() - 1)}) {
    std::uint32_t s = table.source_of(c);
    std::string read, fetched;
    read_content(table, c, read);
    fetcher.append(c, table.contents[c], true, fetched);
    EXPECT_EQ(read, "text of input " + std::to_string(s));
    EXPECT_EQ(fetched, read);
    EXPECT_EQ(table.sources[s].first_content, c);  // every input here holds at most one article
  }
  EXPECT_GT(table.source_of(static_cast<std::uint32_t>(table.contents.size() - 1)), 65535u);
}

}  // namespace
