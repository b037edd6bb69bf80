// The header's description under check, dump and info: a flipped byte at
// either end of any region is a fault naming the region; a file without a
// description (an earlier build, another writer) stays sound; an entry
// table that disagrees with itself or the file is a fault at the row.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dictfile/entry_table.h"
#include "dictfile/header_info.h"
#include "inspect/check.h"
#include "inspect/dump.h"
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
    ProgramResult r = run_program({LEXITAB_BINARY, "build", "-q", "-o", path_, dir_ + "/in.tsv"});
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
    for (int r = 0; r < REGION_COUNT; ++r) {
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

  std::string dir_, path_, bytes_;
  HeaderInfo info_;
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
  const std::string original = bytes_;
  for (int r = 0; r < REGION_COUNT; ++r) {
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
