// Inputs that are not plain files, or that are damaged: every entry is read
// or the build is refused, and an existing target is never replaced by a
// dictionary that lacks entries.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "build_fixture.h"
#include "builder/dict_text.h"
#include "run_program.h"

namespace {

using namespace std::string_literals;

using BuildInput = BuildCli;

// A pipe can be read only once: what it carries must still end up whole in
// the dictionary, however the input is named.
TEST_F(BuildInput, PipeInputKeepsEveryEntry) {
  std::string tsv;
  for (int i = 0; i < 3000; ++i) tsv += "word" + std::to_string(i) + "\tarticle " + std::to_string(i) + "\n";
  const std::string fifo = dir_ + "/in.fifo";
  for (const char* argument : {"FIFO", "/dev/stdin", "-"}) {
    const bool named = argument == std::string("FIFO");
    RunOptions options;
    options.stdin_pipe = !named;
    options.timeout_ms = 120000;
    if (named) {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    RunningProgram p = start_program({LEXITAB_BINARY, "build", "-q", "-o", target_, named ? fifo : argument}, options);
    int fd = named ? open_fifo_writer(fifo) : p.stdin_writer;
    ASSERT_GE(fd, 0) << argument;
    EXPECT_TRUE(write_all(fd, tsv)) << argument;
    close(fd);
    p.stdin_writer = -1;
    ProgramResult r = finish_program(p);
    ASSERT_EQ(r.status, 0) << argument << ": " << r.err;
    ProgramResult check = run_program({LEXITAB_BINARY, "check", target_});
    EXPECT_NE(check.out.find("entries: 3000\n"), std::string::npos) << argument << ": " << check.out;
    ProgramResult lookup = run_program({LOOKUP_BINARY, target_, "word2999"});
    EXPECT_NE(lookup.out.find("Article is:\narticle 2999"), std::string::npos) << argument << ": " << lookup.out;
    unlink(fifo.c_str());
    write_file(target_, "an earlier dictionary");
  }
}

// With standard input closed, the first file the build opens would take its
// descriptor and be read as if it were standard input.
TEST_F(BuildInput, ClosedStandardInputIsRefused) {
  write_file(dir_ + "/in.tsv", "a\tone\n");
  RunOptions closed;
  closed.stdin_path = "";
  for (std::vector<std::string> inputs : {std::vector<std::string>{"-"}, {dir_ + "/in.tsv", "-"}}) {
    ProgramResult r = build(inputs, closed);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("-: cannot read standard input"), std::string::npos) << r.err;
    expect_untouched();
  }
}

TEST_F(BuildInput, DictOnlyGoesWithADictdIndex) {
  write_file(dir_ + "/in.tsv", "a\tone\n");
  write_file(dir_ + "/d.dict", "text");
  write_file(dir_ + "/d.index", "a\tA\tE\n");
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"--dict", dir_ + "/d.dict", dir_ + "/in.tsv"}, "is read as TSV"},
      {{"--format", "tsv", "--dict", dir_ + "/d.dict", dir_ + "/d.index"}, "is read as TSV"},
  };
  for (const auto& c : cases) {
    ProgramResult r = build(c.args);
    EXPECT_EQ(r.status, 2) << c.reason;
    EXPECT_NE(r.err.find("--dict"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    expect_untouched();
  }
  ProgramResult dictd = build({"--dict", dir_ + "/d.dict", dir_ + "/d.index"});
  EXPECT_EQ(dictd.status, 0) << dictd.err;
}

// Memory for the entry list follows the entries, not the lines: 16 million
// blank lines around one entry build in far less than 32 bytes a line.
TEST_F(BuildInput, BlankLinesCostNoMemory) {
  if (!memory_caps_apply()) GTEST_SKIP() << "memory caps do not apply under an emulator or a sanitizer";
  write_file(dir_ + "/in.tsv", std::string(8 << 20, '\n') + "word\tarticle\n" + std::string(8 << 20, '\n'));
  RunOptions capped;
  capped.address_space = 256ull << 20;
  ProgramResult r = build({dir_ + "/in.tsv"}, capped);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(run_program({LOOKUP_BINARY, target_, "word"}).out.find("Article is:\narticle"), std::string::npos);
}

// A compressed text that ends early or fails its checksum is refused with
// that reason, even when every entry lies in what could be read.
TEST_F(BuildInput, DamagedCompressedTextIsRefusedForWhatItIs) {
  if (!compressed_dict_available()) GTEST_SKIP() << "built without zlib";
  const std::string text = "first article\nsecond article\n";
  write_gzip(dir_ + "/d.dict.dz", text);
  const std::string whole = read_file(dir_ + "/d.dict.dz");
  const std::size_t trailer = whole.size() - 8;
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"cut inside the text", whole.substr(0, trailer - 10), "truncated"},
      {"cut inside the trailer", whole.substr(0, trailer + 3), "truncated"},
      {"no trailer", whole.substr(0, trailer), "truncated"},
      {"checksum changed", whole.substr(0, trailer) + "\x01\x02\x03\x04"s + whole.substr(trailer + 4), "corrupt"},
      {"length changed", whole.substr(0, trailer + 4) + "\x01\x00\x00\x00"s, "corrupt"},
  };
  // Only the first article's 13 bytes are indexed: they lie before every cut.
  write_file(dir_ + "/d.index", "first\tA\tN\n");
  ASSERT_EQ(build({dir_ + "/d.index"}).status, 0) << "the undamaged text builds";
  write_file(target_, "an earlier dictionary");
  for (const auto& c : cases) {
    write_file(dir_ + "/d.dict.dz", c.bytes);
    ProgramResult r = build({dir_ + "/d.index"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find("d.dict.dz: "), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find("d.index"), std::string::npos) << c.name << ": " << r.err;
    expect_untouched();
  }
}

}  // namespace
