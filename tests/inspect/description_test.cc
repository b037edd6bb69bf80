// The header's description under check, dump and info: a flipped byte at
// either end of any region is a fault naming the region; a file without a
// description (an earlier build, another writer) stays sound; an entry
// table or key list that disagrees with itself or the file is a fault at
// the row, and a key list a reader cannot trust is not read.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dictfile/entry_table.h"
#include "dictfile/header_info.h"
#include "dictfile/key_list.h"
#include "inspect/check.h"
#include "inspect/dump.h"
#include "query/file_keys.h"
#include "query/match.h"
#include "query/patterns.h"
#include "run_program.h"

namespace {

// A dictionary made by lexitab build, with every key form, shared records
// and aliases.
class Described : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_scratch_dir();
    path_ = dir_ + "/d.lexitab";
    std::string tsv;
    for (int i = 0; i < 300; ++i) tsv += "word" + std::to_string(i) + "\tarticle " + std::to_string(i % 40) + "\n";
    tsv += "Polish\tof Poland\npolish\tto make shiny\nshine\t\\=polish\n";
    write_file(dir_ + "/in.tsv", tsv);
    std::vector<std::string> argv{LEXITAB_BINARY, "build", "-q", "-o", path_, dir_ + "/in.tsv"};
    argv.insert(argv.end(), build_options_.begin(), build_options_.end());
    ProgramResult r = run_program(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    bytes_ = read_file(path_);
    ASSERT_EQ(decode_header_info(data(), &info_), HeaderInfoProblem::none);
  }
  void TearDown() override { remove_tree(dir_); }

  unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes_.data()); }
  FileImage image() { return {data(), static_cast<std::int64_t>(bytes_.size())}; }
  CheckReport check() { return check_dictionary(OpenDictionary::memory(data(), bytes_.size())); }
  // Writes the description back after a change to it, checksums made to
  // match the regions as they now are.
  void redescribe() {
    for (int r = 0; r < described_regions(info_); ++r) {
      const FileRegion& region = info_.regions[r];
      if (region.offset >= DICT_HEADER_SIZE && region.length >= 0 &&
          std::int64_t{region.offset} + region.length <= static_cast<std::int64_t>(bytes_.size())) {
        info_.checksums[r] = checksum_of(data() + region.offset, static_cast<std::size_t>(region.length));
      }
    }
    encode_header_info(data(), info_);
  }
  static bool has_fault(const CheckReport& r, std::int64_t offset, const std::string& words) {
    for (const auto& f : r.findings) {
      if (f.fault && (offset < 0 || f.offset == offset) && f.what.find(words) != std::string::npos) return true;
    }
    return false;
  }
  static std::string findings(const CheckReport& r) {
    std::string all;
    for (const auto& f : r.findings) all += (f.fault ? "fault at " : "warning at ") + std::to_string(f.offset) + ": " + f.what + "\n";
    return all;
  }

  // A flipped byte at either end of each region, or in the description,
  // is a fault that names it.
  void flipped_bytes_are_faults();

  std::vector<std::string> build_options_;
  std::string dir_, path_, bytes_;
  HeaderInfo info_;
};

// The same dictionary with a key list.
class DescribedWithKeyList : public Described {
 protected:
  void SetUp() override {
    build_options_ = {"--key-list"};
    Described::SetUp();
  }
};

TEST_F(Described, AsBuiltItIsSoundAndCounted) {
  CheckReport r = check();
  EXPECT_EQ(r.faults + r.warnings, 0u) << findings(r);
  EXPECT_EQ(r.summary.description, DescriptionVerdict::sound);
  EXPECT_EQ(r.summary.entries, info_.entry_count);
  EXPECT_EQ(r.summary.keys, info_.key_count);
  EXPECT_EQ(r.summary.records, info_.article_count);
  EXPECT_LT(info_.article_count, info_.entry_count);  // 300 words share 40 articles
  // The regions follow each other from the header to the end of the file.
  EXPECT_EQ(info_.regions[REGION_NODES].offset, DICT_HEADER_SIZE);
  for (int r = 1; r < REGION_COUNT; ++r) {
    EXPECT_EQ(info_.regions[r].offset, info_.regions[r - 1].offset + info_.regions[r - 1].length);
  }
  EXPECT_EQ(info_.regions[REGION_ENTRIES].offset + info_.regions[REGION_ENTRIES].length,
            static_cast<std::int64_t>(bytes_.size()));
}

TEST_F(Described, AFlippedByteAtEitherEndOfARegionIsAFaultNamingIt) {
  ASSERT_EQ(described_regions(info_), REGION_COUNT);
  flipped_bytes_are_faults();
}

TEST_F(DescribedWithKeyList, AFlippedByteAtEitherEndOfARegionIsAFaultNamingIt) {
  ASSERT_EQ(described_regions(info_), REGION_SLOTS);
  flipped_bytes_are_faults();
}

void Described::flipped_bytes_are_faults() {
  const std::string original = bytes_;
  for (int r = 0; r < described_regions(info_); ++r) {
    const FileRegion& region = info_.regions[r];
    for (std::int64_t at : {std::int64_t{region.offset}, std::int64_t{region.offset} + region.length - 1}) {
      bytes_ = original;
      bytes_[static_cast<std::size_t>(at)] ^= 0x01;
      CheckReport report = check();
      EXPECT_TRUE(has_fault(report, region.offset, std::string(REGION_NAMES[r]) + " (offset"))
          << REGION_NAMES[r] << ", byte " << at << ":\n"
          << findings(report);
    }
  }
  // The description itself, anywhere from its magic to its own checksum.
  for (std::size_t at : {std::size_t{0}, std::size_t{HEADER_KEY_COUNT_AT}, std::size_t{HEADER_SELF_CHECKSUM_AT + 7}}) {
    bytes_ = original;
    bytes_[at] ^= 0x01;
    EXPECT_TRUE(has_fault(check(), HEADER_SELF_CHECKSUM_AT, "header description")) << "byte " << at;
  }
}

TEST_F(Described, WithoutADescriptionTheFileStaysSound) {
  // An earlier build: the mark at 0..7 and zeros in every other byte the
  // lookup does not read; another writer: zeros everywhere there.
  for (bool keep_mark : {true, false}) {
    std::fill(bytes_.begin() + (keep_mark ? HEADER_MAGIC_SIZE : 0), bytes_.begin() + HEADER_VERSION_MINOR_AT, '\0');
    std::fill(bytes_.begin() + HEADER_KEY_FORMS_AT, bytes_.begin() + DICT_HEADER_SIZE, '\0');
    CheckReport r = check();
    EXPECT_EQ(r.faults, 0u) << findings(r);
    EXPECT_EQ(r.summary.description, DescriptionVerdict::none);
    EXPECT_EQ(r.summary.entries, r.summary.keys);
    write_file(path_, bytes_);
    ProgramResult info = run_program({LEXITAB_BINARY, "info", path_});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("header description: none"), std::string::npos) << info.out;
    ProgramResult dump = run_program({LEXITAB_BINARY, "dump", path_});  // every key a lookup reaches, in byte order
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out.rfind("Polish\tof Poland\n", 0), 0u) << dump.out.substr(0, 80);
    EXPECT_NE(dump.out.find("\nshine\tto make shiny\n"), std::string::npos);
  }
}

// Entry table rows changed, the checksums made to match: what check finds.
TEST_F(Described, EntryTableRowsThatDisagreeAreFaultsAtTheirRow) {
  EntryTableView table;
  ASSERT_EQ(view_entry_table(image(), info_.regions[REGION_ENTRIES], &table), EntryTableProblem::none);
  auto entry_at = [&](std::uint32_t e) { return static_cast<std::int64_t>(table.entries - data()) + ENTRY_ROW_SIZE * e; };
  auto piece_at = [&](std::uint32_t p) { return static_cast<std::int64_t>(table.pieces - data()) + PIECE_ROW_SIZE * p; };
  const std::uint32_t last_piece = table.head.piece_count - 1;
  struct Case {
    const char* name;
    std::function<void()> change;
    std::int64_t offset;  // -1: anywhere
    std::string words;
  } cases[] = {
      {"names outside the text area",
       [&] { encode_entry_row(data() + entry_at(3), {table.head.text_length, 5, 9, entry_row(table, 3).piece}); },
       entry_at(3), "names lie outside the text area"},
      {"names that share bytes with another entry's",
       [&] {
         EntryRow row = entry_row(table, 3);
         row.text_at = entry_row(table, 2).text_at + 1;
         encode_entry_row(data() + entry_at(3), row);
       },
       entry_at(3), "its names share bytes with entry 2's"},
      {"a piece that does not hold its entry",
       [&] {
         EntryRow row = entry_row(table, 2);
         row.piece = entry_row(table, 5).piece;
         encode_entry_row(data() + entry_at(2), row);
       },
       entry_at(2), "does not hold it"},
      {"a piece of a record outside the article region",
       [&] {
         PieceRow p = piece_row(table, last_piece);
         p.record = info_.regions[REGION_ENTRIES].offset;
         encode_piece_row(data() + piece_at(last_piece), p);
       },
       piece_at(last_piece), "not an article record of the article region"},
      {"pieces out of order",
       [&] {
         PieceRow first = piece_row(table, 0), second = piece_row(table, 1);
         encode_piece_row(data() + piece_at(0), second);
         encode_piece_row(data() + piece_at(1), first);
       },
       piece_at(1), "out of order"},
      {"an article running past its record",
       [&] {
         EntryRow row = entry_row(table, 0);
         row.article_length += 1000;
         encode_entry_row(data() + entry_at(0), row);
       },
       -1, "run past its record"},
      {"counts that do not add up", [&] { encode_entry_table_head(data() + info_.regions[REGION_ENTRIES].offset, {table.head.entry_count, table.head.piece_count, table.head.text_length + 1}); },
       info_.regions[REGION_ENTRIES].offset, "do not add up"},
      {"a region outside the file", [&] { info_.regions[REGION_ENTRIES].length += 1; }, HEADER_REGIONS_AT + 2 * HEADER_REGION_SIZE,
       "not inside the file"},
      {"a header count the tree disagrees with", [&] { info_.key_count += 1; }, HEADER_KEY_COUNT_AT, "the tree holds"},
      {"a record count the entry table disagrees with", [&] { info_.article_count += 1; },
       info_.regions[REGION_ENTRIES].offset, "entry table names"},
  };
  const std::string original = bytes_;
  const HeaderInfo original_info = info_;
  for (const Case& c : cases) {
    bytes_ = original;
    info_ = original_info;
    ASSERT_EQ(view_entry_table(image(), info_.regions[REGION_ENTRIES], &table), EntryTableProblem::none);
    c.change();
    redescribe();
    CheckReport r = check();
    EXPECT_TRUE(has_fault(r, c.offset, c.words)) << c.name << ":\n" << findings(r);
    EXPECT_FALSE(has_fault(r, -1, "XXH64 is")) << c.name << ": the checksums were made to match\n" << findings(r);
  }
}

// --key-list adds the list after the entry table and the key list's
// fields to the header, and changes no other byte of what the same input
// gives without it: version 2, its whole description, its regions.
TEST_F(DescribedWithKeyList, TheListIsAddedToTheBytesOfTheDefaultBuild) {
  const std::string plain_path = dir_ + "/plain.lexitab";
  ProgramResult r = run_program({LEXITAB_BINARY, "build", "-q", "-o", plain_path, dir_ + "/in.tsv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string plain = read_file(plain_path);
  HeaderInfo plain_info;
  ASSERT_EQ(decode_header_info(reinterpret_cast<const unsigned char*>(plain.data()), &plain_info), HeaderInfoProblem::none);
  EXPECT_EQ(plain_info.ext_version, HEADER_EXT_VERSION);
  EXPECT_EQ(info_.ext_version, HEADER_EXT_VERSION_KEY_LIST);
  ASSERT_EQ(static_cast<std::int64_t>(plain.size()), info_.regions[REGION_KEY_LIST].offset);
  EXPECT_EQ(bytes_.compare(DICT_HEADER_SIZE, plain.size() - DICT_HEADER_SIZE, plain, DICT_HEADER_SIZE), 0);
  for (int at = 0; at < HEADER_SELF_CHECKSUM_AT; ++at) {
    if (at == HEADER_EXT_VERSION_AT || (at >= HEADER_KEY_LIST_AT && at < HEADER_LANGUAGE_AT)) continue;
    EXPECT_EQ(bytes_[at], plain[at]) << "header byte " << at;
  }
}

// The keys every listed strategy gives for a word, as match_word gives
// them from the file at `bytes`, its key list read as FileKeys reads it.
struct Listed {
  bool in_file = false;
  std::string why;
  std::vector<std::string> keys;
};

Listed listed_keys(const std::string& bytes) {
  const std::pair<MatchKind, const char*> queries[] = {
      {MatchKind::substring, "ord1"}, {MatchKind::suffix, "9"},        {MatchKind::re, "^word1[0-9]$"},
      {MatchKind::regexp, "^word2.*"}, {MatchKind::soundex, "Wort"}, {MatchKind::word, "polish"},
      {MatchKind::first, "shine"},    {MatchKind::last, "word7"}};
  Listed listed;
  lexitab* dict = nullptr;
  lexitab_fault fault;
  if (lexitab_open_memory(bytes.data(), bytes.size(), 0, &dict, &fault) != LEXITAB_OK) return listed;
  std::unique_ptr<const FileKeys> list;
  if (FileKeys::open(dict, KEY_LIST_BYTES_MAX, &list, &fault, &listed.why) == LEXITAB_OK) {
    listed.in_file = list->in_file();
    KeyDeriver deriver;
    const bool forks = programs_can_fork_and_thread();
    for (const auto& [kind, word] : queries) {
      if ((kind == MatchKind::re && !re_available()) || (kind == MatchKind::regexp && !forks)) continue;
      MatchOptions options;
      options.kind = kind;
      options.key_list = list.get();
      lexitab_status s = match_word(
          dict, word, options, deriver,
          [&listed](const Match& m) {
            listed.keys.push_back(m.key);
            return true;
          },
          &fault);
      listed.keys.push_back(std::string(match_kind_name(kind)) + " " + std::to_string(s));
    }
  }
  lexitab_close(dict);
  return listed;
}

// Key list bytes changed, the checksums made to match (or not, in the last
// case): what check finds, and what the strategies read. A list whose head,
// starts or suffix numbers cannot be trusted, or whose checksum fails, is
// not read: the keys are listed from the tree, and give what the sound
// list gives. One whose contents alone are wrong is read, and never outside
// itself.
TEST_F(DescribedWithKeyList, KeyListDamageIsAFaultAtItsPlaceAndReadersStaySafe) {
  CheckReport sound = check();
  ASSERT_EQ(sound.faults + sound.warnings, 0u) << findings(sound);
  const Listed as_built = listed_keys(bytes_);
  ASSERT_TRUE(as_built.in_file) << as_built.why;
  ASSERT_GT(as_built.keys.size(), 30u);
  const FileRegion region = info_.regions[REGION_KEY_LIST];
  EXPECT_EQ(region.offset, info_.regions[REGION_ENTRIES].offset + info_.regions[REGION_ENTRIES].length);
  EXPECT_EQ(std::int64_t{region.offset} + region.length, static_cast<std::int64_t>(bytes_.size()));
  ProgramResult info = run_program({LEXITAB_BINARY, "info", path_});
  EXPECT_NE(info.out.find("\nkey list: offset " + std::to_string(region.offset) + ", " + std::to_string(region.length) +
                          " bytes, XXH64 "),
            std::string::npos)
      << info.out;
  unsigned char* list = data() + region.offset;
  const KeyListHead head = decode_key_list_head(list);
  ASSERT_EQ(head.key_count, info_.key_count);
  auto word_at = [&](std::uint32_t array_at, std::uint32_t i) { return list + array_at + 4 * i; };
  auto offset = [&](std::uint32_t array_at, std::uint32_t i) { return std::int64_t{region.offset} + array_at + 4 * i; };
  auto set_word = [&](std::uint32_t array_at, std::uint32_t i, std::uint32_t v) { encode_u32le(word_at(array_at, i), v); };
  auto get_word = [&](std::uint32_t array_at, std::uint32_t i) { return decode_u32le(word_at(array_at, i)); };
  struct Case {
    const char* name;
    std::function<void()> change;
    std::int64_t offset;
    std::string words;
    bool read_from_file;  // whether a reader still takes the list
    bool checksums_match = true;
  } cases[] = {
      {"a start out of order", [&] { set_word(head.starts_at, 5, get_word(head.starts_at, 4) - 1); },
       offset(head.starts_at, 5), "is before the one before it", false},
      {"a start past the key bytes", [&] { set_word(head.starts_at, 5, head.key_bytes + 1); },
       offset(head.starts_at, 5), "is past the", false},
      {"a suffix number past the count", [&] { set_word(head.by_suffix_at, 7, head.key_count); },
       offset(head.by_suffix_at, 7), "past the " + std::to_string(head.key_count) + " keys", false},
      {"an array outside the region", [&] { encode_u32le(list + 24, static_cast<std::uint32_t>(region.length)); },
       region.offset, "an array lies outside", false},
      {"a suffix order out of order",
       [&] {
         std::uint32_t first = get_word(head.by_suffix_at, 0);
         set_word(head.by_suffix_at, 0, get_word(head.by_suffix_at, 1));
         set_word(head.by_suffix_at, 1, first);
       },
       offset(head.by_suffix_at, 1), "comes before the place before it", true},
      {"a wrong soundex code", [&] { set_word(head.soundex_at, 9, get_word(head.soundex_at, 9) ^ 1); },
       offset(head.soundex_at, 9), "soundex code is", true},
      {"a wrong record", [&] { set_word(head.records_at, 9, get_word(head.records_at, 9) + 1); },
       offset(head.records_at, 9), "its node's", true},
      {"a key that is not the tree's", [&] { list[head.bytes_at] ^= 0x20; }, region.offset + head.bytes_at,
       "the tree's is", true},
      {"a checksum mismatch", [&] { list[head.bytes_at] ^= 0x20; }, region.offset, "key list (offset", false, false},
  };
  const std::string original = bytes_;
  const HeaderInfo original_info = info_;
  for (const Case& c : cases) {
    bytes_ = original;
    info_ = original_info;
    list = data() + region.offset;
    c.change();
    if (c.checksums_match) redescribe();
    CheckReport r = check();
    EXPECT_TRUE(has_fault(r, c.offset, c.words)) << c.name << ":\n" << findings(r);
    EXPECT_EQ(has_fault(r, -1, "XXH64 is"), !c.checksums_match) << c.name << "\n" << findings(r);
    Listed read = listed_keys(bytes_);
    EXPECT_EQ(read.in_file, c.read_from_file) << c.name << ": " << read.why;
    EXPECT_EQ(read.why.empty(), c.read_from_file) << c.name << ": " << read.why;
    if (!c.read_from_file) {
      EXPECT_EQ(read.keys, as_built.keys) << c.name;
    }
  }
}

TEST_F(Described, DumpSaysWhenItCannotTrustTheEntryTable) {
  const std::string original = bytes_;
  // A damaged article: the entries are listed, and the damage reported.
  bytes_[static_cast<std::size_t>(info_.regions[REGION_ARTICLES].offset + 10)] ^= 0x20;
  write_file(path_, bytes_);
  ProgramResult damaged = run_program({LEXITAB_BINARY, "dump", path_});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("the article region does not match its checksum"), std::string::npos) << damaged.err;
  EXPECT_NE(damaged.out.find("shine\t\\=polish\n"), std::string::npos);
  // An entry table the header puts outside the file: what a lookup reaches instead.
  bytes_ = original;
  info_.regions[REGION_ENTRIES].offset = static_cast<std::int32_t>(bytes_.size());
  redescribe();
  write_file(path_, bytes_);
  ProgramResult lost = run_program({LEXITAB_BINARY, "dump", path_});
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.err.find("listing what a lookup reaches instead"), std::string::npos) << lost.err;
  EXPECT_NE(lost.out.find("\nshine\tto make shiny\n"), std::string::npos);
  // Every row naming the whole text area, checksums made to match: no
  // builder writes that, and printed it would be the area once per row.
  bytes_ = original;
  ASSERT_EQ(decode_header_info(data(), &info_), HeaderInfoProblem::none);
  EntryTableView table;
  ASSERT_EQ(view_entry_table(image(), info_.regions[REGION_ENTRIES], &table), EntryTableProblem::none);
  unsigned char* rows = data() + (table.entries - data());
  for (std::uint32_t e = 0; e < table.head.entry_count; ++e) {
    EntryRow row = entry_row(table, e);
    row.text_at = 0;
    row.text_length = table.head.text_length;
    encode_entry_row(rows + std::int64_t{ENTRY_ROW_SIZE} * e, row);
  }
  redescribe();
  write_file(path_, bytes_);
  ProgramResult shared = run_program({LEXITAB_BINARY, "dump", path_});
  EXPECT_EQ(shared.status, 1);
  EXPECT_NE(shared.err.find("entry 1's names share bytes with entry 0's; listing what a lookup reaches instead"),
            std::string::npos)
      << shared.err;
  EXPECT_LT(shared.out.size(), bytes_.size());
  EXPECT_NE(shared.out.find("\nshine\tto make shiny\n"), std::string::npos);
  CheckReport r = check();
  EXPECT_EQ(r.faults, table.head.entry_count - 1) << findings(r);
}

TEST_F(Described, InfoStatusesAndJson) {
  struct Case {
    std::function<void()> change;
    std::vector<std::string> options;
    int status;
    std::string out;
  } cases[] = {
      {[] {}, {}, 0, "entries: 302\nkeys: "},
      {[] {}, {"--json"}, 0, "\"described\": true, \"checksum_ok\": true"},
      {[&] { bytes_[HEADER_NAME_AT] ^= 1; }, {}, 1, "header description: damaged"},
      {[&] { bytes_[HEADER_NAME_AT] ^= 1; }, {"--json"}, 1, "\"checksum_ok\": false"},
      // A terminal escape in the name is shown, not obeyed.
      {[&] { bytes_[HEADER_NAME_AT] = '\x1b'; }, {}, 1, "\nname: \xEF\xBF\xBD"},
      {[&] { bytes_[HEADER_EXT_VERSION_AT] = 9; }, {}, 1, "version 9, which this lexitab does not read"},
      {[&] { bytes_.resize(100); }, {}, 1, ""},
  };
  const std::string original = bytes_;
  for (const Case& c : cases) {
    bytes_ = original;
    c.change();
    write_file(path_, bytes_);
    std::vector<std::string> argv{LEXITAB_BINARY, "info"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(path_);
    ProgramResult r = run_program(argv);
    EXPECT_EQ(r.status, c.status) << c.out;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
}

}  // namespace
