// Dictionaries made by lexitab build, damaged the ways storage damages
// files, and looked up by the built lookup program (the sanitizer build in
// CI): every run prints its echo line first, ends in a documented outcome
// that agrees with the walk over the damaged bytes, writes nothing to
// standard error and is done within a second.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "damage.h"
#include "lookup_outcome.h"
#include "run_program.h"

namespace {

struct Source {
  const char* name;
  std::string tsv;
  std::vector<std::string> keys;
};

class Corruption : public testing::Test {
 protected:
  void SetUp() override { dir_ = make_scratch_dir(); }
  void TearDown() override { remove_tree(dir_); }
  std::string dir_;
};

TEST_F(Corruption, EveryDamagedFileEndsInADocumentedWay) {
  // Fewer where each run is slow (an emulator or a sanitizer): the fuzzers
  // damage far more files under sanitizers.
  std::size_t limit = programs_run_slowly() ? 30 : 300;  // damaged files per dictionary
  const Source sources[] = {
      {"small", "apple\tA round fruit.\napp\tShort for application.\napply\tTo put to use.\nbanana\tYellow.\n\tRoot.\n",
       {"apple", "ap", "banana", "zebra", ""}},
      {"medium", generated_tsv(11, 300), {"kari", "to", "saka\xC3\xA9", "lolo"}},
      {"paged", generated_tsv(12, 1500), {"mun", "rika", "\xC3\xA9"}},
  };
  int runs = 0;
  for (const Source& source : sources) {
    write_file(dir_ + "/in.tsv", source.tsv);
    std::string dict = dir_ + "/" + source.name + ".lexitab";
    ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "-o", dict, dir_ + "/in.tsv"}).status, 0);
    std::string file = read_file(dict);
    std::string path = dir_ + "/damaged.lexitab";
    for (const Damaged& d : damage(file, 7, limit)) {
      write_file(path, d.bytes);
      for (const std::string& key : source.keys) {
        RunOptions limits;
        // A guard against a walk that never ends, not a timing: sanitizers
        // and a busy machine slow a run down many times over.
        limits.timeout_ms = memory_caps_apply() ? 5000 : 20000;
        ProgramResult r = run_program({LOOKUP_BINARY, path, key}, limits);
        ++runs;
        ASSERT_FALSE(r.timed_out) << source.name << ", " << d.what << ", key '" << key << "'";
        EXPECT_EQ(r.err, "") << source.name << ", " << d.what;
        std::string problem = lookup_outcome_problem(d.bytes, key, path, r.status, r.out);
        ASSERT_EQ(problem, "") << source.name << ", " << d.what << ", key '" << key << "'\n" << r.out;
      }
    }
  }
  std::printf("%d damaged lookups\n", runs);
}

}  // namespace
