// The headwords behind a key's article, from the entry table: on a built
// dictionary (entries sharing a record, aliases, their own articles), and
// on a table made byte by byte, damaged on purpose.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dict_image.h"
#include "dictfile/entry_rows.h"
#include "dictfile/header_info.h"
#include "lexitab.h"
#include "run_program.h"

namespace {

using namespace std::string_literals;

struct Found {
  std::string headword, names, article;
};

struct Collected {
  const lexitab* dict;
  std::vector<Found> found;
  int stop_after = 0;  // 0: never
};

// Takes the entry's names as given, or, from lexitab_record_entries
// (which gives none), where it says they lie.
int collect(void* context, const lexitab_headword* h) {
  auto* c = static_cast<Collected*>(context);
  Found f;
  if (h->names != nullptr) {
    f.headword.assign(reinterpret_cast<const char*>(h->headword), h->headword_length);
    f.names.assign(reinterpret_cast<const char*>(h->names), h->names_length);
  } else {
    EXPECT_EQ(h->headword, nullptr);
    EXPECT_EQ(h->headword_length, 0u);
    f.names.resize(h->names_length);
    if (lexitab_read_bytes(c->dict, h->names_offset, f.names.data(), f.names.size(), nullptr) != LEXITAB_OK) {
      f.names = "(unreadable)";
    }
    f.headword = f.names.substr(0, f.names.find('\0'));
  }

  f.article.resize(h->text_length);
  if (lexitab_read_bytes(c->dict, h->text_offset, f.article.data(), f.article.size(), nullptr) != LEXITAB_OK) {
    f.article = "(unreadable)";
  }
  c->found.push_back(f);
  return c->stop_after > 0 && static_cast<int>(c->found.size()) >= c->stop_after;
}

lexitab_status headwords_of(const lexitab* dict, std::int32_t article_offset, Collected* c, lexitab_fault* fault) {
  c->dict = dict;
  return lexitab_headwords(dict, article_offset, collect, c, fault);
}

TEST(Headwords, OfKeysOfABuiltDictionary) {
  std::string dir = make_scratch_dir();
  // 'apple' is a headword and an alias of 'Apple': its key shows both
  // entries, its own first; 'shine' is an alias of 'polish' alone.
  write_file(dir + "/in.tsv",
             "apple\tA fruit.\nApple\tA company.\napple\t\\=Apple\npolish\tto make shiny\nshine\t\\=polish\n"
             "banana\tA long fruit.\n");
  ProgramResult built =
      run_program({LEXITAB_BINARY, "build", "-q", "--keys", "exact", "-o", dir + "/d.lexitab", dir + "/in.tsv"});
  ASSERT_EQ(built.status, 0) << built.err;
  lexitab* dict = nullptr;
  ASSERT_EQ(lexitab_open((dir + "/d.lexitab").c_str(), 0, &dict, nullptr), LEXITAB_OK);
  struct Case {
    std::string key;
    std::vector<Found> entries;
  } cases[] = {
      {"apple", {{"apple", "apple", "A fruit."}, {"Apple", "Apple\0apple"s, "A company."}}},
      {"Apple", {{"Apple", "Apple\0apple"s, "A company."}}},
      {"shine", {{"polish", "polish\0shine"s, "to make shiny"}}},
      {"banana", {{"banana", "banana", "A long fruit."}}},
  };
  // The same entries in the same order without their names, which lie
  // where lexitab_record_entries says.
  for (auto list : {lexitab_headwords, lexitab_record_entries}) {
    for (const Case& c : cases) {
      lexitab_entry entry;
      ASSERT_EQ(lexitab_get(dict, c.key.data(), c.key.size(), &entry, nullptr), LEXITAB_OK) << c.key;
      Collected got;
      got.dict = dict;
      EXPECT_EQ(list(dict, entry.article_offset, collect, &got, nullptr), LEXITAB_OK) << c.key;
      ASSERT_EQ(got.found.size(), c.entries.size()) << c.key;
      for (std::size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(got.found[i].headword, c.entries[i].headword) << c.key;
        EXPECT_EQ(got.found[i].names, c.entries[i].names) << c.key;
        EXPECT_EQ(got.found[i].article, c.entries[i].article) << c.key;
      }
    }
  }
  lexitab_entry apple;
  ASSERT_EQ(lexitab_get(dict, "apple", 5, &apple, nullptr), LEXITAB_OK);
  Collected first_only;
  first_only.stop_after = 1;
  EXPECT_EQ(headwords_of(dict, apple.article_offset, &first_only, nullptr), LEXITAB_STOPPED);
  EXPECT_EQ(first_only.found.size(), 1u);
  lexitab_close(dict);
  remove_tree(dir);
}

// Many entries, so that the search over the table's pieces probes before
// it reads a block: with articles of about even length (probes go where
// the offset says), and with a few long ones first (probes that miss are
// followed by halving). Every headword's key finds its entry among those of
// its record (many entries share a text, so a record serves many).
TEST(Headwords, EveryHeadwordOfALargeDictionary) {
  for (bool skewed : {false, true}) {
    std::string dir = make_scratch_dir();
    std::string tsv;
    std::vector<std::string> words;
    for (int i = 0; i < 6000; ++i) {
      words.push_back("w" + std::to_string(i * 7919 % 6000));
      std::size_t length = skewed && i < 5 ? 200000 : 20 + i % 50;
      tsv += words.back() + "\t" + std::string(length, static_cast<char>('a' + i % 26)) + "\n";
    }
    write_file(dir + "/in.tsv", tsv);
    ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "--keys", "exact", "-o", dir + "/d.lexitab", dir + "/in.tsv"})
                  .status,
              0);
    // Searched, and found through the index of the piece list, which has
    // 24 blocks here.
    for (unsigned flags : {0u, unsigned{LEXITAB_OPEN_INDEX_ENTRIES}}) {
      lexitab* dict = nullptr;
      ASSERT_EQ(lexitab_open((dir + "/d.lexitab").c_str(), flags, &dict, nullptr), LEXITAB_OK);
      for (std::size_t i = 0; i < words.size(); i += 7) {
        lexitab_entry entry;
        ASSERT_EQ(lexitab_get(dict, words[i].data(), words[i].size(), &entry, nullptr), LEXITAB_OK) << words[i];
        Collected got;
        ASSERT_EQ(headwords_of(dict, entry.article_offset, &got, nullptr), LEXITAB_OK) << words[i];
        bool found = false;
        for (const Found& f : got.found) found = found || f.headword == words[i];
        EXPECT_TRUE(found) << words[i] << (skewed ? " skewed" : " even") << ", flags " << flags;
      }
      lexitab_close(dict);
    }
    remove_tree(dir);
  }
}

// A piece list out of the order of its records is not indexed: a handle
// opened to index it answers as one that searches.
TEST(Headwords, AnUnorderedPieceListIsSearchedAsWithoutTheIndex) {
  std::string dir = make_scratch_dir();
  std::string tsv;
  for (int i = 0; i < 1000; ++i) tsv += "w" + std::to_string(i) + "\tArticle " + std::to_string(i) + ".\n";
  write_file(dir + "/in.tsv", tsv);
  ASSERT_EQ(
      run_program({LEXITAB_BINARY, "build", "-q", "--keys", "exact", "-o", dir + "/d.lexitab", dir + "/in.tsv"}).status, 0);
  std::string bytes = read_file(dir + "/d.lexitab");
  HeaderInfo info{};
  ASSERT_EQ(decode_header_info(reinterpret_cast<const unsigned char*>(bytes.data()), &info), HeaderInfoProblem::none);
  auto* table = reinterpret_cast<unsigned char*>(&bytes[static_cast<std::size_t>(info.regions[REGION_ENTRIES].offset)]);
  // The first piece of the second block names a record before every other.
  encode_piece_row(table + piece_rows_at(decode_entry_table_head(table)) + PIECE_ROW_SIZE * 256, {1, 0, 0});
  lexitab *searched = nullptr, *indexed = nullptr;
  ASSERT_EQ(lexitab_open_memory(bytes.data(), bytes.size(), 0, &searched, nullptr), LEXITAB_OK);
  ASSERT_EQ(lexitab_open_memory(bytes.data(), bytes.size(), LEXITAB_OPEN_INDEX_ENTRIES, &indexed, nullptr), LEXITAB_OK);
  int answered = 0;
  for (int i = 0; i < 1000; ++i) {
    std::string word = "w" + std::to_string(i);
    lexitab_entry entry;
    ASSERT_EQ(lexitab_get(searched, word.data(), word.size(), &entry, nullptr), LEXITAB_OK) << word;
    Collected a, b;
    lexitab_status sa = headwords_of(searched, entry.article_offset, &a, nullptr);
    lexitab_status sb = headwords_of(indexed, entry.article_offset, &b, nullptr);
    ASSERT_EQ(sa, sb) << word;
    ASSERT_EQ(a.found.size(), b.found.size()) << word;
    for (std::size_t k = 0; k < a.found.size(); ++k) EXPECT_EQ(a.found[k].names, b.found[k].names) << word;
    answered += sa == LEXITAB_OK;
  }
  EXPECT_GT(answered, 900) << "most records are still found";
  lexitab_close(searched);
  lexitab_close(indexed);
  remove_tree(dir);
}

// A file made byte by byte: two records, one entry ("one", alias "uno")
// whose article is the first five bytes of the first record.
struct Table {
  DictImage image;
  std::int32_t first = 0, second = 0;  // the two records
  std::int32_t table = 0;              // where the entry table starts
  EntryTableHead head{1, 1, 7};
  EntryRow row{0, 7, 5, 0};
  PieceRow piece{0, 0, 0};
  std::string text = "one\0uno"s;
  std::int32_t table_length_change = 0;
  std::uint16_t ext_version = HEADER_EXT_VERSION;

  Table() {
    first = image.article("first record");
    second = image.article("second record");
    std::int32_t a = image.node(first), b = image.node(second);
    image.set_root(image.node(0, {{"a", a}, {"b", b}}));
    piece.record = first;
  }

  std::string bytes() const {
    DictImage out = image;
    std::int32_t at = out.size();
    std::string t(static_cast<std::size_t>(entry_table_size(head)), '\0');
    auto* p = reinterpret_cast<unsigned char*>(t.data());
    encode_entry_table_head(p, head);
    encode_entry_row(p + entry_rows_at(), row);
    encode_piece_row(p + piece_rows_at(head), piece);
    std::memcpy(p + entry_text_at(head), text.data(), std::min<std::size_t>(text.size(), head.text_length));
    out.bytes() += t;
    HeaderInfo info{};
    info.ext_version = ext_version;
    info.key_forms = KEY_EXACT;
    info.entry_count = 1;
    info.key_count = 2;
    info.article_count = 2;
    info.regions[REGION_NODES] = {DICT_HEADER_SIZE, 0};
    info.regions[REGION_ARTICLES] = {first, at - first};
    info.regions[REGION_ENTRIES] = {at, static_cast<std::int32_t>(t.size()) + table_length_change};
    encode_header_info(reinterpret_cast<unsigned char*>(out.bytes().data()), info);
    if (ext_version == 0) std::fill(out.bytes().begin(), out.bytes().begin() + HEADER_VERSION_MINOR_AT, '\0');
    return out.bytes();
  }
};

struct TableCase {
  const char* name;
  std::function<void(Table&)> change;
  bool ask_second;  // ask for the second record instead of the first
  lexitab_status status;
  int given;
};

const TableCase kTableCases[] = {
    {"Sound", [](Table&) {}, false, LEXITAB_OK, 1},
    {"ARecordNoPieceNames", [](Table&) {}, true, LEXITAB_NOT_FOUND, 0},
    {"NoDescription", [](Table& t) { t.ext_version = 0; }, false, LEXITAB_E_NO_DESCRIPTION, 0},
    {"DescriptionOfAnotherVersion", [](Table& t) { t.ext_version = 9; }, false, LEXITAB_E_DESCRIPTION, 0},
    {"CountsThatDoNotAddUp", [](Table& t) { t.table_length_change = 1; }, false, LEXITAB_E_ENTRY_TABLE, 0},
    {"APieceNamingNoEntry", [](Table& t) { t.piece.entry = 1; }, false, LEXITAB_E_ENTRY_TABLE, 0},
    {"NamesOutsideTheTextArea", [](Table& t) { t.row.text_at = 3; }, false, LEXITAB_E_ENTRY_TABLE, 0},
    {"AnArticleRunningPastItsRecord", [](Table& t) { t.row.article_length = 13; }, false, LEXITAB_E_ENTRY_TABLE, 0},
    {"AnArticleStartingPastItsRecord", [](Table& t) { t.piece.start = 20; }, false, LEXITAB_E_ENTRY_TABLE, 0},
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class HeadwordTables : public testing::TestWithParam<TableCase> {};

TEST_P(HeadwordTables, StatusAndEntriesGiven) {
  const TableCase& c = GetParam();
  Table t;
  c.change(t);
  std::string bytes = t.bytes();
  lexitab* dict = nullptr;
  ASSERT_EQ(lexitab_open_memory(bytes.data(), bytes.size(), 0, &dict, nullptr), LEXITAB_OK);
  Collected got;
  lexitab_fault fault;
  EXPECT_EQ(headwords_of(dict, c.ask_second ? t.second : t.first, &got, &fault), c.status);
  ASSERT_EQ(static_cast<int>(got.found.size()), c.given);
  if (c.given > 0) {
    EXPECT_EQ(got.found[0].headword, "one");
    EXPECT_EQ(got.found[0].names, "one\0uno"s);
    EXPECT_EQ(got.found[0].article, "first");
  }
  if (c.status == LEXITAB_E_ENTRY_TABLE) {  // the fault points into the table
    EXPECT_GE(fault.offset, t.image.size());
    EXPECT_LT(fault.offset, static_cast<std::int64_t>(bytes.size()));
  }
  lexitab_close(dict);
}

INSTANTIATE_TEST_SUITE_P(Tables, HeadwordTables, testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Raw reads: inside the file, and refused when the range leaves it.
TEST(ReadBytes, InsideTheFileOrRefused) {
  Table t;
  std::string bytes = t.bytes();
  lexitab* dict = nullptr;
  ASSERT_EQ(lexitab_open_memory(bytes.data(), bytes.size(), 0, &dict, nullptr), LEXITAB_OK);
  char got[16] = {};
  EXPECT_EQ(lexitab_read_bytes(dict, t.first + 4, got, 5, nullptr), LEXITAB_OK);
  EXPECT_EQ(std::string(got, 5), "first");
  const auto size = static_cast<std::int64_t>(bytes.size());
  EXPECT_EQ(lexitab_read_bytes(dict, size - 2, got, 2, nullptr), LEXITAB_OK);
  EXPECT_EQ(lexitab_read_bytes(dict, size, got, 0, nullptr), LEXITAB_OK);
  EXPECT_EQ(lexitab_read_bytes(dict, size - 2, got, 3, nullptr), LEXITAB_E_TRUNCATED);
  EXPECT_EQ(lexitab_read_bytes(dict, size + 1, got, 0, nullptr), LEXITAB_E_TRUNCATED);
  EXPECT_EQ(lexitab_read_bytes(dict, -1, got, 1, nullptr), LEXITAB_E_NEGATIVE_OFFSET);
  EXPECT_EQ(lexitab_read_bytes(dict, 0, nullptr, 1, nullptr), LEXITAB_E_ARGUMENT);
  lexitab_close(dict);
}

}  // namespace
