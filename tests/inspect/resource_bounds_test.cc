// Files built to be slow: check and dump do work bounded by a constant
// times the file's size (counted, not timed), and the lookup's memory stays
// within its fixed records plus an article no larger than the file.
#include <gtest/gtest.h>

#include <functional>

#include "dict_image.h"
#include "inspect/check.h"
#include "inspect/dump.h"
#include "inspect/page_stats.h"
#include "run_program.h"

namespace {

// The image opened through the library, as the tools open files.
OpenDictionary view(const DictImage& image) {
  return OpenDictionary::memory(image.bytes().data(), image.bytes().size());
}

// A chain of `n` nodes, each the one child of the last, every
// `article_every`th with an article. (Dump holds every headword, and on a
// chain they add up to the square of its depth: articles are kept sparse
// where the chain is long.)
DictImage deep_chain(int n, bool irregular, int article_every) {
  DictImage i;
  std::int32_t article = i.article("x");
  std::int32_t below = i.node(article);
  for (int k = 0; k < n; ++k) {
    std::int32_t a = k % article_every == 0 ? article : 0;
    // Irregular: two labels with the same first byte, so no path is plain.
    below = irregular ? i.node(a, {{"ab", below}, {"ac", below}}) : i.node(a, {{"a", below}});
  }
  i.set_root(below);
  return i;
}

// Nodes of 255 long labels that all share their first 200 bytes: the most
// comparing a node can ask for.
DictImage wide_alike(int nodes) {
  DictImage i;
  std::int32_t leaf = i.node(i.article("leaf"));
  std::vector<std::int32_t> tops;
  for (int n = 0; n < nodes; ++n) {
    std::vector<ImageChild> children;
    for (int c = 0; c < 255; ++c) children.push_back({std::string(200, 'a') + std::string(48, static_cast<char>(c + 1)), leaf});
    tops.push_back(i.node(0, children));
  }
  std::vector<ImageChild> roots;
  for (std::size_t n = 0; n < tops.size(); ++n) roots.push_back({std::string(1, static_cast<char>(n + 1)), tops[n]});
  i.set_root(i.node(0, roots));
  return i;
}

// Layers of 200 nodes, every node of a layer pointing at every node of the
// next: many nodes shared by many parents.
DictImage shared_layers(int layers) {
  DictImage i;
  std::vector<std::int32_t> below{i.node(i.article("end"))};
  for (int l = 0; l < layers; ++l) {
    std::vector<ImageChild> children;
    for (std::size_t c = 0; c < below.size(); ++c) children.push_back({std::string(1, static_cast<char>(c + 1)), below[c]});
    std::vector<std::int32_t> layer;
    for (int n = 0; n < 200; ++n) layer.push_back(i.node(0, children));
    below = layer;
  }
  std::vector<ImageChild> children;
  for (std::size_t c = 0; c < below.size(); ++c) children.push_back({std::string(1, static_cast<char>(c + 1)), below[c]});
  i.set_root(i.node(0, children));
  return i;
}

struct SlowFile {
  const char* name;
  std::function<DictImage(int)> make;
  int small, large;
};

const SlowFile kSlowFiles[] = {
    {"DeepChain", [](int n) { return deep_chain(n, false, 1000); }, 20000, 80000},
    {"DeepIrregularChain", [](int n) { return deep_chain(n, true, 1); }, 1000, 4000},
    {"WideNodesOfAlikeLabels", [](int n) { return wide_alike(n); }, 2, 8},
    {"NodesSharedByManyParents", [](int n) { return shared_layers(n); }, 2, 8},
};

void PrintTo(const SlowFile& f, std::ostream* os) { *os << f.name; }

class SlowFiles : public testing::TestWithParam<SlowFile> {};

TEST_P(SlowFiles, CheckAndDumpWorkIsLinearInTheFileSize) {
  const SlowFile& f = GetParam();
  for (int n : {f.small, f.large}) {
    DictImage image = f.make(n);
    auto size = static_cast<std::uint64_t>(image.size());
    CheckReport r = check_dictionary(view(image), 10);
    EXPECT_LE(r.work, 300 * size) << n;
    DumpResult d = collect_entries(view(image));
    EXPECT_LE(d.work, (CONFIRM_BUDGET_PER_BYTE + 4) * size) << n;
  }
}

TEST_P(SlowFiles, StatsWorkIsLinearInTheFileSize) {
  const SlowFile& f = GetParam();
  for (int n : {f.small, f.large}) {
    DictImage image = f.make(n);
    EXPECT_LE(simulate_pages(view(image)).work, 20 * static_cast<std::uint64_t>(image.size())) << n;
  }
}

// An entry at every level of a deep chain: each entry's pages are counted
// without going over the path above it again.
TEST(StatsWork, LinearOnADeepChainOfEntries) {
  for (int n : {2000, 20000}) {
    DictImage image = deep_chain(n, false, 1);
    PageStats s = simulate_pages(view(image));
    EXPECT_EQ(s.entries, static_cast<std::uint64_t>(n) + 1);
    EXPECT_LE(s.work, 20 * static_cast<std::uint64_t>(image.size())) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Adversarial, SlowFiles, testing::ValuesIn(kSlowFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Memory is held to an address-space cap: resident sizes of a child
// started from this (large) test process would count this process too.
TEST(SlowFilesProcess, CheckMemoryGrowsLinearly) {
  if (!memory_caps_apply()) GTEST_SKIP() << "memory caps do not apply under an emulator or a sanitizer";
  std::string dir = make_scratch_dir();
  for (int n : {50000, 200000}) {
    DictImage image = deep_chain(n, false, 1);
    image.write(dir + "/chain.lexitab");
    RunOptions capped;  // the program and its libraries, then 16 bytes per byte of file
    capped.address_space = (64ull << 20) + 16ull * static_cast<unsigned long long>(image.size());
    ProgramResult r = run_program({LEXITAB_BINARY, "check", dir + "/chain.lexitab"}, capped);
    EXPECT_EQ(r.status, 0) << n << " nodes, " << image.size() << " bytes: " << r.err;
  }
  remove_tree(dir);
}

// The lookup holds its header and node records, the stream's buffer, and
// the article, which never grows past what the file holds: a few MiB of
// program and libraries, plus the article.
TEST(LookupMemory, FixedRecordsPlusAnArticleNoLargerThanTheFile) {
  if (!memory_caps_apply()) GTEST_SKIP() << "memory caps do not apply under an emulator or a sanitizer";
  const unsigned long long fixed = 4ull << 20;
  std::string dir = make_scratch_dir();
  auto run = [&](const DictImage& image, unsigned long long cap) {
    image.write(dir + "/d.lexitab");
    RunOptions capped;
    capped.address_space = cap;
    capped.stdout_path = dir + "/out";
    ProgramResult r = run_program({LOOKUP_BINARY, dir + "/d.lexitab", ""}, capped);
    std::string out = read_file(dir + "/out");
    return std::pair{r.status, out.substr(out.size() > 120 ? out.size() - 120 : 0)};
  };
  DictImage tiny;
  tiny.set_root(tiny.node(tiny.article("small")));
  DictImage lying;  // claims 2^31 - 1 bytes of article in a 1 KiB file
  lying.set_root(lying.node(lying.article_with_length(2147483647, "short")));
  DictImage big;  // a real 8 MiB article
  big.set_root(big.node(big.article(std::string(8 << 20, 'b'))));

  EXPECT_EQ(run(tiny, fixed).first, 0);
  auto [lie_status, lie_tail] = run(lying, fixed);
  EXPECT_EQ(lie_status, 254);
  EXPECT_NE(lie_tail.find("Error reading: ferror=0 feof=1"), std::string::npos) << lie_tail;
  EXPECT_EQ(run(big, fixed + (9ull << 20)).first, 0);
  auto [short_status, short_tail] = run(big, fixed);
  EXPECT_EQ(short_status, 254);
  EXPECT_NE(short_tail.find("Error allocating article"), std::string::npos) << short_tail;
  remove_tree(dir);
}

}  // namespace
