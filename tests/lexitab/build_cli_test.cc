// lexitab build as a user runs it: refused inputs name the file, the line
// and the reason and write nothing; the output appears whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "keys/case_fold.h"
#include "inputs/dict_text.h"
#include "build_fixture.h"
#include "run_program.h"

namespace {

using namespace std::string_literals;

TEST_F(BuildCli, RefusedTsvNamesFileLineAndReason) {
  struct Case {
    std::string tsv;
    const char* reason;
    std::vector<std::string> options;
  } cases[] = {
      {"good\tline\n\nno tab here\n", "in.tsv:3: no tab between headword and article", {}},
      {"ok\tx\nhead\0word\tx\n"s, "in.tsv:2: NUL byte in the headword", {}},
      {"ok\tbad \\q escape\n", "in.tsv:1: unknown escape \\q", {}},
      {"ok\tends in \\\n", "in.tsv:1: backslash at the end of the line", {}},
      {"A\tx\n\xFF\xFE\tx\n",
       case_folding_available() ? "in.tsv:2: headword is not valid UTF-8" : "folded need ICU",
       {"--fold-case"}},
  };
  for (const auto& c : cases) {
    write_file(dir_ + "/in.tsv", c.tsv);
    std::vector<std::string> args = c.options;
    args.push_back(dir_ + "/in.tsv");
    ProgramResult r = build(args);
    EXPECT_EQ(r.status, 1) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    expect_untouched();
  }
}

TEST_F(BuildCli, RefusedDictdIndexNamesFileLineAndReason) {
  write_file(dir_ + "/d.dict", "0123456789");
  struct Case {
    const char* index;
    const char* reason;
  } cases[] = {
      {"a\tA\tC\nb\tJ\tC\n", "d.index:2: article at 9+2 runs past the end"},
      {"a\tA\n", "d.index:1: expected headword, offset and length"},
      {"a\tA\tC\nb\t!\tC\n", "d.index:2: offset is not a dictd base64 number"},
      {"a\tA\t\n", "d.index:1: length is not a dictd base64 number"},
  };
  for (const auto& c : cases) {
    write_file(dir_ + "/d.index", c.index);
    ProgramResult r = build({dir_ + "/d.index"});
    EXPECT_EQ(r.status, 1) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    expect_untouched();
  }
  ProgramResult missing = build({dir_ + "/none.index"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.index"), std::string::npos) << missing.err;
  expect_untouched();
}

TEST_F(BuildCli, DictdFromCompressedTextWithFoldedKeysOnly) {
  if (!case_folding_available() || !compressed_dict_available()) GTEST_SKIP() << "built without ICU or zlib";
  std::string text = "Apple\nfirst\nAPPLE\nsecond\nbee\n";
  write_gzip(dir_ + "/d.dict.dz", text);
  // Offsets and lengths in dictd's base64: 0+12, 12+13, 25+4.
  write_file(dir_ + "/d.index", "Apple\tA\tM\nAPPLE\tM\tN\nbee\tZ\tE\n");
  ProgramResult r = build({"--fold-case", dir_ + "/d.index"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each entry keeps its headword; the one key 'apple' shows both articles.
  ProgramResult dump = run_program({LEXITAB_BINARY, "dump", target_});
  EXPECT_EQ(dump.out, "Apple\tApple\\nfirst\\n\nAPPLE\tAPPLE\\nsecond\\n\nbee\tbee\\n\n");
  EXPECT_NE(run_program({LOOKUP_BINARY, target_, "apple"}).out.find("Article is:\nApple\nfirst\n\n\nAPPLE\nsecond\n"),
            std::string::npos);
  EXPECT_NE(run_program({LOOKUP_BINARY, target_, "Apple"}).out.find("String 'Apple' wasn't found"), std::string::npos);
}

TEST_F(BuildCli, WithoutZlibCompressedTextIsRefused) {
  if (compressed_dict_available()) GTEST_SKIP() << "built with zlib";
  write_gzip(dir_ + "/d.dict.dz", "text");
  write_file(dir_ + "/d.index", "a\tA\tE\n");
  ProgramResult r = build({dir_ + "/d.index"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("needs zlib"), std::string::npos) << r.err;
  expect_untouched();
}

TEST_F(BuildCli, FullDiskLeavesTheTargetAsItWas) {
  std::string tsv;
  for (int i = 0; i < 2000; ++i) tsv += "word" + std::to_string(i) + "\tan article long enough to fill the disk\n";
  write_file(dir_ + "/in.tsv", tsv);
  RunOptions small_disk;
  small_disk.file_size = 16 * 1024;
  ProgramResult r = build({dir_ + "/in.tsv"}, small_disk);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("write failed"), std::string::npos) << r.err;
  expect_untouched();
}

TEST_F(BuildCli, SameInputGivesTheSameBytes) {
  write_file(dir_ + "/in.tsv", "zeta\tlast\nalpha\tfirst\nmid\tdle\nalpha\tagain\n\tthe root\n");
  ASSERT_EQ(build({dir_ + "/in.tsv"}).status, 0);
  std::string first = read_file(target_);
  ASSERT_EQ(build({dir_ + "/in.tsv"}).status, 0);
  EXPECT_TRUE(read_file(target_) == first);
  EXPECT_EQ(first.compare(0, 8, "lexitab\0"s), 0);
  EXPECT_EQ(first[10], 0);
  EXPECT_EQ(first[11], 1);
}

TEST_F(BuildCli, CrlfLinesBlankLinesAndStandardInput) {
  write_file(dir_ + "/in.tsv", "b\ttwo\r\n\r\n\na\tone\\r\r\n");
  RunOptions from_file;
  from_file.stdin_path = dir_ + "/in.tsv";
  ProgramResult r = build({"-"}, from_file);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run_program({LEXITAB_BINARY, "dump", target_}).out, "b\ttwo\na\tone\\r\n");
}

TEST_F(BuildCli, SummaryCountsEntriesAndRepeatedLines) {
  write_file(dir_ + "/in.tsv", "a\t1\na\t2\nb\t3\na\t4\na\t2\n");
  ProgramResult r = run_program({LEXITAB_BINARY, "build", "-o", target_, dir_ + "/in.tsv"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("4 entries (1 repeated lines stored once)"), std::string::npos) << r.err;
}

TEST(LexitabCli, UsageHelpVersionAndStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // must appear on standard output
    const char* err;  // must appear on standard error
  } cases[] = {
      {{}, 2, "", "Usage: lexitab COMMAND"},
      {{"--help"}, 0, "Usage: lexitab COMMAND", ""},
      {{"--version"}, 0, "lexitab ", ""},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {{"build", "--help"}, 0, "Usage: lexitab build", ""},
      {{"build", "in.tsv"}, 2, "", "an output (-o)"},
      {{"build", "-o"}, 2, "", "--output needs a value"},
      {{"build", "--format", "xml", "-o", "x", "y"}, 2, "", "unknown format 'xml'"},
      {{"check", "--help"}, 0, "Usage: lexitab check", ""},
      {{"check"}, 2, "", "a file is needed"},
      {{"check", "/nonexistent/x.lexitab"}, 2, "", "/nonexistent/x.lexitab: No such file"},
      {{"dump", "--help"}, 0, "Usage: lexitab dump", ""},
      {{"dump", "/nonexistent/x.lexitab"}, 2, "", "No such file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{LEXITAB_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramResult r = run_program(argv);
    std::string label = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << label << ": " << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << label << ": " << r.err;
  }
}

// stats counts only what the lookup reads: a file it refuses is an error.
TEST(LexitabCli, StatsRefusesFilesTheLookupRefuses) {
  std::string dir = make_scratch_dir();
  write_file(dir + "/short.lexitab", "too short");
  std::string version = std::string(1024, '\0');
  version[10] = 1;  // version 0.1
  write_file(dir + "/version.lexitab", version);
  std::string root_outside = std::string(1024, '\0');
  root_outside[11] = 1;
  root_outside[13] = 0x10;  // root at 4096, past the end
  write_file(dir + "/root-outside.lexitab", root_outside);
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {"short.lexitab", "9 bytes, shorter than the 1024-byte header"},
      {"version.lexitab", "unsupported version 0.1"},
      {"root-outside.lexitab", "the root node cannot be read"},
  };
  for (const auto& c : cases) {
    ProgramResult r = run_program({LEXITAB_BINARY, "stats", dir + "/" + c.file});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.file << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.file;
  }
  remove_tree(dir);
}

// Text that could not be written is a failure for every command line,
// the top-level help and version included.
TEST(LexitabCli, LostOutputIsAFailure) {
  RunOptions to_full_disk;
  to_full_disk.stdout_path = "/dev/full";
  for (const char* option : {"--help", "-h", "--version", "-V"}) {
    ProgramResult r = run_program({LEXITAB_BINARY, option}, to_full_disk);
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << option << ": " << r.err;
  }
  EXPECT_EQ(run_program({LEXITAB_BINARY, "build", "--help"}, to_full_disk).status, 1);
}

TEST(LexitabCli, CheckAndDumpStatusesFollowTheFile) {
  std::string dir = make_scratch_dir();
  write_file(dir + "/short.lexitab", "too short");
  ProgramResult check = run_program({LEXITAB_BINARY, "check", dir + "/short.lexitab"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("fault at 0: header is 9 bytes"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("not sound: 1 faults"), std::string::npos) << check.out;
  ProgramResult dump = run_program({LEXITAB_BINARY, "dump", dir + "/short.lexitab"});
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(dump.out, "");
  RunOptions to_full_disk;
  to_full_disk.stdout_path = "/dev/full";
  write_file(dir + "/in.tsv", "a\tb\n");
  ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "-o", dir + "/d.lexitab", dir + "/in.tsv"}).status, 0);
  EXPECT_EQ(run_program({LEXITAB_BINARY, "dump", dir + "/d.lexitab"}, to_full_disk).status, 1);
  remove_tree(dir);
}

}  // namespace
