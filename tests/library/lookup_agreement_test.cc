// The library against the lookup program: for every file, sound or damaged
// the ways storage damages files, and every key, the lookup's exact output
// and status follow from the library's answers (same node, bytes matched,
// nodes read, article offset, article text, and the same fault in the same
// place), whichever way the handle was opened.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "damage.h"
#include "dict_image.h"
#include "lexitab.h"
#include "library_outcome.h"
#include "run_program.h"

namespace {

using namespace std::string_literals;

class LookupAgreement : public testing::Test {
 protected:
  void SetUp() override { dir_ = make_scratch_dir(); }
  void TearDown() override { remove_tree(dir_); }

  // Runs the lookup for each key on `bytes` and holds every kind of handle
  // to its output. Returns the number of runs.
  int agree(const std::string& what, const std::string& bytes, const std::vector<std::string>& keys) {
    std::string path = dir_ + "/dict.lexitab";
    write_file(path, bytes);
    struct Handle {
      const char* how;
      lexitab* dict = nullptr;
      lexitab_status opened = LEXITAB_OK;
    } handles[] = {{"pread"}, {"pread, every node page kept"}, {"memory"}};
    handles[0].opened = lexitab_open(path.c_str(), 0, &handles[0].dict, nullptr);
    handles[1].opened =
        lexitab_open(path.c_str(), LEXITAB_OPEN_KEEP_NODES, &handles[1].dict, nullptr);
    handles[2].opened = lexitab_open_memory(bytes.data(), bytes.size(), 0, &handles[2].dict, nullptr);
    for (const std::string& key : keys) {
      RunOptions options;
      options.timeout_ms = 10000;
      ProgramResult run = run_program({LOOKUP_BINARY, path, key}, options);
      EXPECT_FALSE(run.timed_out) << what << ", key '" << key << "'";
      for (const Handle& h : handles) {
        std::string problem = library_lookup_disagreement(h.opened, h.dict, key, path, run.status, run.out);
        EXPECT_EQ(problem, "") << what << ", key '" << key << "', " << h.how << "\nlookup printed:\n" << run.out;
        if (!problem.empty()) break;
      }
    }
    for (const Handle& h : handles) lexitab_close(h.dict);
    return static_cast<int>(keys.size());
  }

  std::string build(const std::string& tsv) {
    write_file(dir_ + "/in.tsv", tsv);
    std::string out = dir_ + "/built.lexitab";
    EXPECT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "-o", out, dir_ + "/in.tsv"}).status, 0);
    return read_file(out);
  }

  std::string dir_;
};

// Headwords of a TSV, and strings around them: their beginnings, a byte
// more, a byte changed.
std::vector<std::string> probes(const std::string& tsv, std::size_t count, unsigned seed) {
  std::vector<std::string> heads;
  for (std::size_t at = 0; at < tsv.size();) {
    std::size_t tab = tsv.find('\t', at);
    heads.push_back(tsv.substr(at, tab - at));
    at = tsv.find('\n', tab) + 1;
  }
  std::mt19937 random(seed);
  std::set<std::string> keys;
  while (keys.size() < count && keys.size() < heads.size() * 4) {
    std::string h = heads[random() % heads.size()];
    switch (random() % 4) {
      case 0: keys.insert(h); break;
      case 1: keys.insert(h.substr(0, h.size() / 2)); break;
      case 2: keys.insert(h + "a"); break;
      default:
        if (!h.empty()) h[random() % h.size()] = static_cast<char>('a' + random() % 26);
        keys.insert(h);
    }
  }
  return {keys.begin(), keys.end()};
}

TEST_F(LookupAgreement, BuiltDictionariesAndEveryKindOfDamage) {
  const std::string sources[] = {
      "apple\tA round fruit.\napp\tShort for application.\napply\tTo put to use.\nbanana\tYellow.\n\tRoot.\n",
      generated_tsv(21, 300),
      generated_tsv(22, 1500),
  };
  // Under an emulator every lookup costs a hundred times more, under the
  // sanitizers a few times: fewer files there.
#if defined(__SANITIZE_ADDRESS__)
  const bool slow = true;
#else
  const bool slow = false;
#endif
  bool emulated = std::string(TEST_CONTEXT) == "emulated";
  std::size_t probe_count = emulated ? 15 : 40;
  std::size_t damaged_count = emulated ? 15 : slow ? 30 : 80;
  int runs = 0;
  unsigned seed = 1;
  for (const std::string& tsv : sources) {
    std::string file = build(tsv);
    std::vector<std::string> keys = probes(tsv, probe_count, seed++);
    runs += agree("sound", file, keys);
    keys.resize(3);
    for (const Damaged& d : damage(file, seed++, damaged_count)) runs += agree(d.what, d.bytes, keys);
  }
  std::printf("%d lookups agree with the library\n", runs);
}

TEST_F(LookupAgreement, HandMadeFilesTheBuilderNeverWrites) {
  // Labels out of order, sharing first bytes, one a beginning of another,
  // empty ones, missing ones, a node shared by two parents, an article with
  // a NUL inside and one of length 0.
  DictImage image;
  std::int32_t nul = image.article("before\0after"s);
  std::int32_t none = image.article("");
  std::int32_t x = image.node(image.article("x"));
  std::int32_t shared = image.node(nul, {{"z", x}});
  std::int32_t empty_below = image.node(none, {{"", shared}});
  std::int32_t missing = image.raw_node(7 + 12 + 2, 0, 3, {x, x, x}, "q\0"s);
  std::int32_t root = image.node(image.article("root"), {{"b", shared},
                                                         {"ab", empty_below},
                                                         {"a", shared},
                                                         {"abc", x},
                                                         {"m", missing},
                                                         {"", x}});
  image.set_root(root);
  agree("hand-made", image.bytes(),
        {"", "a", "ab", "abz", "abc", "b", "bz", "bzz", "az", "m", "mq", "mr", "n", "abcd", "\xff"});

  // A last node that is both too small for its children and cut short.
  DictImage cut;
  std::int32_t tail = cut.size() + 7 + 4 + 2;
  cut.set_root(cut.node(0, {{"t", tail}}));
  cut.raw_node(100, 0, 200, {}, ""s);
  agree("too small and cut short", cut.bytes(), {"t", "tt", ""});
}

}  // namespace
