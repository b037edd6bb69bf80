// Inputs that are not plain files, or that are damaged: every entry is read
// or the build is refused, and an existing target is never replaced by a
// dictionary that lacks entries.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "build_fixture.h"
#include "dictd_number.h"
#include "inputs/dict_text.h"
#include "run_program.h"
#include "stardict_files.h"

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

// dictd, StarDict and DSL inputs are read from regular files only: a
// device, a FIFO or a directory is refused by name before anything is read
// from it (a FIFO is not waited on), as what it holds may never end.
TEST_F(BuildInput, DictionaryFilesMustBeRegularFiles) {
  write_file(dir_ + "/d.index", "apple\tA\tP\n");
  write_file(dir_ + "/d.dict", "apple\nA fruit.\n");
  write_file(dir_ + "/w.dsl", "apple\n\tA fruit.\n");
  ASSERT_TRUE(stardict_test::write_stardict(dir_, stardict_test::Plan{}, stardict_test::lay_out(stardict_test::Plan{})));
  struct Case {
    const char* file;  // replaced by a special file of this kind
    const char* kind;
    const char* input;
  } cases[] = {
      {"d.index", "a FIFO", "d.index"},       {"d.dict", "a character device", "d.index"},
      {"book.ifo", "a FIFO", "book.ifo"},     {"book.idx", "a character device", "book.ifo"},
      {"book.dict", "a FIFO", "book.ifo"},    {"book.syn", "a directory", "book.ifo"},
      {"w.dsl", "a FIFO", "w.dsl"},           {"w.dsl", "a character device", "w.dsl"},
  };
  RunOptions bounded;
  bounded.address_space = 1ull << 30;  // /dev/zero never ends
  bounded.timeout_ms = 60000;          // nor does waiting for a FIFO's writer
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir_ + "/" + c.file;
    const std::string bytes = read_file(path);
    ASSERT_EQ(unlink(path.c_str()), 0);
    if (c.kind == std::string("a FIFO")) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (c.kind == std::string("a directory")) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else {
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    }
    ProgramResult r = build({dir_ + "/" + c.input}, bounded);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path + ": is " + c.kind + ", not a regular file, and is not read"), std::string::npos) << r.err;
    expect_untouched();
    remove_tree(path);
    write_file(path, bytes);
  }
}

// Compressed files are read only as far as the entries need them: an
// .idx.gz that expands far past its idxfilesize, or a .syn.dz past its
// synwordcount, is refused at that point, and a .dict.dz that goes on far
// past the entries' data builds, in an address space a fraction of what
// they expand to. Text that is needed is held only up to a bound on the
// file's expansion: an index that reaches 300 MiB into a .dict.dz that
// holds 512 MiB of zeros, and a .dsl.dz of them, are refused as
// decompression bombs.
TEST_F(BuildInput, CompressedFilesAreReadOnlyAsFarAsNeeded) {
  if (!compressed_dict_available()) GTEST_SKIP() << "built without zlib";
  if (!memory_caps_apply()) GTEST_SKIP() << "memory caps do not apply under an emulator or a sanitizer";
  using namespace stardict_test;
  // 512 MiB of zeros once decompressed, 512 gzip members of 1 MiB each, half a MiB on disk.
  ASSERT_TRUE(write_compressed(dir_ + "/zeros.gz", std::string(1 << 20, '\0')));
  std::string zeros;
  for (int i = 0; i < 512; ++i) zeros += read_file(dir_ + "/zeros.gz");
  auto compressed = [&](const std::string& bytes) {
    EXPECT_TRUE(write_compressed(dir_ + "/part.gz", bytes));
    return read_file(dir_ + "/part.gz");
  };
  const Files book = lay_out(Plan{});
  const std::string text = "apple\nA fruit.\n";
  write_file(dir_ + "/d.index", "apple\tA\tP\n");
  struct Case {
    const char* name;
    const char* file;   // written as it stands, its plain form removed
    std::string bytes;
    const char* input;
    std::string reason;  // "" for a build that succeeds
    const char* index = "apple\tA\tP\n";  // d.index
  } cases[] = {
      {"an .idx.gz past idxfilesize", "book.idx.gz", zeros, "book.ifo",
       "book.idx.gz holds more than " + std::to_string(book.idx.size()) + " bytes"},
      {"a .syn.dz past synwordcount", "book.syn.dz", compressed(book.syn) + zeros, "book.ifo",
       "/book.syn.dz holds more than 2 words"},
      {"a .dict.dz past the entries", "book.dict.dz", compressed(book.dict) + zeros, "book.ifo", ""},
      {"a dictd text past the index", "d.dict.dz", compressed(text) + zeros, "d.index", ""},
      {"an index that reaches far into a .dict.dz", "d.dict.dz", zeros, "d.index",
       "/d.dict.dz: expands to more than ", "apple\tSwAAA\tP\n"},  // at 300 MiB
      {"a .dsl.dz", "w.dsl.dz", zeros, "w.dsl.dz", "/w.dsl.dz: expands to more than "},
  };
  RunOptions capped;
  capped.address_space = 256ull << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(write_stardict(dir_, Plan{}, book));
    write_file(dir_ + "/d.index", c.index);
    std::string file = dir_ + "/" + c.file;
    write_file(file, c.bytes);
    unlink(file.substr(0, file.size() - 3).c_str());
    ProgramResult r = build({dir_ + "/" + c.input}, capped);
    if (c.reason.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(run_program({LOOKUP_BINARY, target_, "apple"}).out.find("Article is:\n"), std::string::npos);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      if (c.reason.find("expands to") != std::string::npos) {
        EXPECT_NE(r.err.find("refused as a decompression bomb"), std::string::npos) << r.err;
      }
      expect_untouched();
    }
  }
}

// Each TSV input is read again when the dictionary is written, yet a build
// of many needs few descriptors and little memory for them: 400 inputs
// build with 64 descriptors in all, and in 256 MiB of address space, a key
// every input has showing all 400 articles joined.
TEST_F(BuildInput, ManyTsvInputsNeedFewOpenFilesAndLittleMemory) {
  std::vector<std::string> inputs;
  std::string joined;
  for (int i = 0; i < 400; ++i) {
    inputs.push_back(dir_ + "/" + std::to_string(i) + ".tsv");
    std::string n = std::to_string(i);
    // "same" repeats an earlier input's text: it is compared with it.
    write_file(inputs.back(), "word" + n + "\tarticle " + n + "\nsame" + n + "\tone text\nall\tpart " + n + "\n");
    joined += (i > 0 ? "\n\npart " : "part ") + n;
  }
  RunOptions few_files, little_memory;
  few_files.open_files = 64;
  little_memory.address_space = 256ull << 20;
  for (const RunOptions* limited : {&few_files, &little_memory}) {
    SCOPED_TRACE(limited == &few_files ? "64 descriptors" : "256 MiB of address space");
    if (limited == &little_memory && !memory_caps_apply()) continue;
    write_file(target_, "an earlier dictionary");
    ProgramResult r = build(inputs, *limited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(run_program({LEXITAB_BINARY, "check", target_}).out.find("entries: 1200\n"), std::string::npos);
    EXPECT_NE(run_program({LOOKUP_BINARY, target_, "word399"}).out.find("Article is:\narticle 399"), std::string::npos);
    EXPECT_NE(run_program({LOOKUP_BINARY, target_, "same7"}).out.find("Article is:\none text"), std::string::npos);
    std::string all = run_program({LOOKUP_BINARY, target_, "all"}).out;
    EXPECT_NE(all.find("Article is:\n" + joined), std::string::npos) << all.substr(0, 200);
  }
}

// Work follows the input, not a product of its parts: a text that many
// lines name is read, hashed and compared once, and a 00-database entry's
// blank lines are dropped at once. Each case took minutes when every line
// did the work again (or every blank line moved the rest of the entry);
// the timeout is the failure.
// A file of a dictionary that is read through another of its files is
// refused, naming the one to give; a --dict of another dictionary's text is
// refused too, where it would have built garbage with status 0.
TEST_F(BuildInput, WrongFileOfADictionaryIsRefusedNamingTheRightOne) {
  std::string text, other, index;
  for (int i = 0; i < 20; ++i) {
    std::string article = "w" + std::to_string(i) + "\nthe article of w" + std::to_string(i) + "\n";
    index += "w" + std::to_string(i) + "\t" + dictd_number(text.size()) + "\t" + dictd_number(article.size()) + "\n";
    text += article;
  }
  other = std::string(text.size(), 'z');
  write_file(dir_ + "/d.index", index);
  write_file(dir_ + "/d.dict", text);
  write_file(dir_ + "/other.dict", other);
  for (const char* part : {"/b.ifo", "/b.idx", "/b.dict", "/b.syn", "/lone.dict"}) write_file(dir_ + part, "x\ty\n");
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{dir_ + "/d.dict"}, "the text of the dictd dictionary "},
      {{dir_ + "/b.idx"}, "the index of the StarDict dictionary "},
      {{dir_ + "/b.dict"}, "the text of the StarDict dictionary "},
      {{dir_ + "/b.syn"}, "the synonyms of the StarDict dictionary "},
      {{dir_ + "/lone.dict"}, "--format tsv reads it as TSV"},
      {{"--dict", dir_ + "/other.dict", dir_ + "/d.index"}, "other.dict: does not fit the index "},
  };
  for (const auto& c : cases) {
    ProgramResult r = build(c.args);
    EXPECT_EQ(r.status, 1) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    expect_untouched();
  }
  EXPECT_EQ(build({"--format", "tsv", dir_ + "/lone.dict"}).status, 0);
  ProgramResult fits = build({"--dict", dir_ + "/d.dict", dir_ + "/d.index"});
  EXPECT_EQ(fits.status, 0) << fits.err;
}

TEST_F(BuildInput, TextsManyLinesNameAreReadOnce) {
  using namespace stardict_test;
  const std::string big(4 << 20, 'x');  // two stretches of it: 0+4 MiB and 1+4 MiB-1
  const std::string whole = big + "\n";
  const std::string short_entry = "00-database-short\n" + std::string(800000, '\n') + "  A Test Dictionary\n";
  const std::string info_entry = "00-database-info\n" + std::string(800000, '\n') + "  Made for a test.\n";
  const std::string info_index = "00-database-short\tA\t" + dictd_number(short_entry.size()) + "\n" +
                                 "00-database-info\t" + dictd_number(short_entry.size()) + "\t" +
                                 dictd_number(info_entry.size()) + "\n";
  std::string span_index;
  for (int i = 0; i < 80000; ++i) {
    span_index += "w" + std::to_string(i) + (i % 2 == 0 ? "\tA\t" : "\tB\t") +
                  dictd_number(big.size() - i % 2) + "\n";
  }
  Plan plan;
  plan.synonyms.clear();
  plan.entries.clear();
  for (int i = 0; i < 80000; ++i) plan.entries.push_back({"w" + std::to_string(i), ""});
  plan.change_idx = [&](std::vector<IdxItem>& items) {
    for (std::uint32_t i = 0; i < items.size(); ++i) items[i] = {items[i].word, i % 2, std::uint32_t(big.size() - i % 2)};
  };
  const Files stretches = lay_out(plan);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> files;
    const char* input;
    const char* key;
    std::string article;  // its beginning, as lookup shows it
    const char* info;     // in what lexitab info shows
  } cases[] = {
      {"00-database entries of 800,000 blank lines", {{"d.dict", short_entry + info_entry}, {"d.index", info_index}},
       "d.index", "00-database-info", "00-database-info\n\n", "name: A Test Dictionary\ndescription: Made for a test.\n"},
      {"80,000 index lines naming two 4 MiB texts", {{"d.dict", whole}, {"d.index", span_index}}, "d.index",
       "w79999", big.substr(1, 100), "entries: 80000\n"},
      {"80,000 StarDict entries naming two 4 MiB stretches",
       {{"book.ifo", stretches.ifo}, {"book.idx", stretches.idx}, {"book.dict", whole}}, "book.ifo",
       "w79998", big.substr(0, 100), "entries: 80000\n"},
  };
  RunOptions bounded;
  bounded.timeout_ms = 60000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, bytes] : c.files) write_file(dir_ + "/" + name, bytes);
    ProgramResult r = build({dir_ + "/" + c.input}, bounded);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) continue;
    std::string shown = run_program({LOOKUP_BINARY, target_, c.key}).out;
    EXPECT_NE(shown.find("Article is:\n" + c.article), std::string::npos) << shown.substr(0, 300);
    std::string info = run_program({LEXITAB_BINARY, "info", target_}).out;
    EXPECT_NE(info.find(c.info), std::string::npos) << info;
  }
}

}  // namespace
