// A dictionary that becomes shorter while check, dump, stats, define or
// match reads it
// (rewritten in place, cut by a full disk): an error status and a message
// naming what happened, never a signal. The file is cut by a hook
// preloaded into the tool, before a chosen positioned read of it; a tool
// that maps the file instead (as earlier versions did, which then died by
// SIGBUS) has it cut as soon as it is mapped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "damage.h"
#include "run_program.h"

namespace {

struct Cut {
  const char* command;
  int before_read;  // the positioned read of the file the cut comes before
  std::vector<std::string> options = {};  // before the file
  const char* word = nullptr;             // after it: define's and match's
  const char* label = "";                 // tells rows of one command apart
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.command << c.label << " " << c.before_read; }

class ShrinkingFile : public testing::TestWithParam<Cut> {};

TEST_P(ShrinkingFile, IsAnErrorStatusAndAMessageNeverASignal) {
#ifndef SHRINK_ON_READ
  GTEST_SKIP() << "no preloaded hook in a cross build";
#else
  if (!preload_hooks_apply()) GTEST_SKIP() << "a preloaded hook does not apply under an emulator or a sanitizer";
  const Cut& c = GetParam();
  std::string dir = make_scratch_dir();
  write_file(dir + "/in.tsv", generated_tsv(17, 4000));
  ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "-o", dir + "/d.lexitab", dir + "/in.tsv"}).status, 0);
  ASSERT_GT(read_file(dir + "/d.lexitab").size(), 200000u);  // many reads, whatever the window
  setenv("LD_PRELOAD", SHRINK_ON_READ, 1);
  setenv("LEXITAB_SHRINK_PATH", (dir + "/d.lexitab").c_str(), 1);
  setenv("LEXITAB_SHRINK_AFTER", std::to_string(c.before_read).c_str(), 1);
  setenv("LEXITAB_SHRINK_TO", "2000", 1);
  std::vector<std::string> argv{LEXITAB_BINARY, c.command};
  argv.insert(argv.end(), c.options.begin(), c.options.end());
  argv.push_back(dir + "/d.lexitab");
  if (c.word != nullptr) argv.push_back(c.word);
  ProgramResult r = run_program(argv);
  unsetenv("LD_PRELOAD");
  std::string size_after = std::to_string(read_file(dir + "/d.lexitab").size());
  remove_tree(dir);
  ASSERT_EQ(size_after, "2000") << "the hook did not cut the file";
  EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("the file became shorter while it was read"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind(std::string("lexitab ") + c.command + ": ", 0), 0u) << r.err;
#endif
}

// Cuts before the header is read at opening, before the first reads of the
// regions and the tree, and later.
INSTANTIATE_TEST_SUITE_P(Tools, ShrinkingFile,
                         testing::Values(Cut{"check", 1}, Cut{"check", 3}, Cut{"check", 40}, Cut{"dump", 1},
                                         Cut{"dump", 3}, Cut{"dump", 6}, Cut{"stats", 1}, Cut{"stats", 3},
                                         Cut{"stats", 40}, Cut{"define", 2, {}, "a"},
                                         Cut{"match", 3, {"--strategy", "prefix"}, "", "Prefix"},
                                         Cut{"match", 3, {"--strategy", "fuzzy"}, "a", "Fuzzy"}),
                         [](const auto& info) {
                           return std::string(info.param.command) + info.param.label + "BeforeRead" +
                                  std::to_string(info.param.before_read);
                         });

}  // namespace
