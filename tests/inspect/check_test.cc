// The checker on files broken on purpose, one per kind of fault: it names
// the fault and where it lies, and only faults make a file unsound.
#include "inspect/check.h"

#include <gtest/gtest.h>

#include <functional>

#include "dict_image.h"
#include "lookup/run_lookup.h"

namespace {

using namespace std::string_literals;

struct Broken {
  DictImage image;
  bool fault;            // a fault, not just a warning
  std::int64_t offset;   // where the finding is reported
  std::string mentions;  // words the finding must hold
};

struct BrokenCase {
  const char* name;
  std::function<Broken()> make;
};

// The image opened through the library, as the tools open files.
OpenDictionary view(const DictImage& image) {
  return OpenDictionary::memory(image.bytes().data(), image.bytes().size());
}

// A root whose children are leaves with articles, labelled as given.
Broken with_labels(const std::vector<std::string>& labels, bool fault, const std::string& mentions,
                   int reported_label) {
  DictImage image;
  std::vector<ImageChild> children;
  for (const auto& l : labels) children.push_back({l, image.node(image.article(l))});
  std::int32_t root = image.node(0, children);
  image.set_root(root);
  std::int64_t at = root + NODE_HEAD_SIZE + 4 * static_cast<int>(labels.size());
  for (int i = 0; i < reported_label; ++i) at += static_cast<std::int64_t>(labels[static_cast<std::size_t>(i)].size()) + 1;
  return {image, fault, at, mentions};
}

// A chain of `length` nodes 13 bytes apart, each claiming MAX_NODE_SIZE
// bytes and leading on by the label 'a'; the finding is reported at the root.
Broken overlapping_chain(int length, bool fault, const std::string& mentions) {
  DictImage i;
  const int slot = NODE_HEAD_SIZE + CHILD_OFFSET_SIZE + 2;
  const std::int32_t first = i.size();
  for (int n = 0; n < length; ++n) {
    if (n + 1 < length) {
      i.raw_node(MAX_NODE_SIZE, 0, 1, {first + slot * (n + 1)}, "a\0"s);
    } else {
      i.raw_node(MAX_NODE_SIZE, 0, 0, {}, std::string(slot - NODE_HEAD_SIZE, '\0'));
    }
  }
  i.bytes().resize(static_cast<std::size_t>(first + slot * (length - 1) + MAX_NODE_SIZE), '\0');
  i.set_root(first);
  std::int64_t at = fault ? first : first + NODE_HEAD_SIZE + CHILD_OFFSET_SIZE + 2;
  return {i, fault, at, mentions};
}

const BrokenCase kCases[] = {
    {"HeaderShorterThan1024", [] { DictImage i; i.bytes().resize(100); return Broken{i, true, 0, "shorter than 1024"}; }},
    {"VersionOtherThanOneDotZero",
     [] { DictImage i(1, 0); i.set_root(i.node(0)); return Broken{i, true, 10, "version 0.1"}; }},
    {"RootOffsetNegative", [] { DictImage i; i.set_root(-5); return Broken{i, true, 12, "negative"}; }},
    {"RootOffsetOutsideFile", [] { DictImage i; i.set_root(99999); return Broken{i, true, 12, "outside the file"}; }},
    {"ChildOffsetOutsideFile",
     [] { DictImage i; std::int32_t r = i.node(0, {{"a", 99999}}); i.set_root(r); return Broken{i, true, r + 7, "outside the file"}; }},
    {"NodeEndingPastFile",
     [] { DictImage i; std::int32_t r = i.raw_node(300, 0, 0, {}, ""); i.set_root(r); return Broken{i, true, r, "past the end of the file"}; }},
    {"NodeSizeTooSmallForChildren",
     [] { DictImage i; std::int32_t r = i.raw_node(10, 0, 1, {1024}, "a\0"s); i.set_root(r); return Broken{i, true, r, "too small for 1 children"}; }},
    {"FewerLabelsThanChildren",
     [] {
       DictImage i;
       std::int32_t c = i.node(0);
       std::int32_t r = i.raw_node(7 + 8 + 2, 0, 2, {c, c}, "a\0"s);
       i.set_root(r);
       return Broken{i, true, r + 7 + 8, "1 labels for 2 children"};
     }},
    {"LastLabelWithoutNul",
     [] {
       DictImage i;
       std::int32_t c = i.node(0);
       std::int32_t r = i.raw_node(7 + 4 + 1, 0, 1, {c}, "a");
       i.set_root(r);
       return Broken{i, true, r + 7 + 4 + 1, "no terminating NUL"};
     }},
    {"ExtraBytesAfterLabels",
     [] {
       DictImage i;
       std::int32_t c = i.node(0);
       std::int32_t r = i.raw_node(7 + 4 + 2 + 3, 0, 1, {c}, "a\0xyz"s);
       i.set_root(r);
       return Broken{i, false, r + 7 + 4 + 2, "3 bytes after the labels"};
     }},
    {"ArticleOffsetOutsideFile",
     [] { DictImage i; std::int32_t r = i.node(99999); i.set_root(r); return Broken{i, true, r + 2, "outside the file"}; }},
    {"ArticleOffsetNegative",
     [] { DictImage i; std::int32_t r = i.node(-7); i.set_root(r); return Broken{i, true, r + 2, "negative"}; }},
    {"ArticleLengthNegative",
     [] { DictImage i; std::int32_t a = i.article_with_length(-1, "x"); i.set_root(i.node(a)); return Broken{i, true, a, "negative"}; }},
    {"ArticleRunningPastFile",
     [] { DictImage i; std::int32_t a = i.article_with_length(100, "ab"); i.set_root(i.node(a)); return Broken{i, true, a, "runs past the end"}; }},
    {"Cycle",
     [] {
       DictImage i;
       std::int32_t r = i.node(0, {{"a", 0}});
       i.put_i32(r + 7, r);
       i.set_root(r);
       return Broken{i, true, r + 7, "cycle"};
     }},
    {"TooManyEmptyLabelsInARow",
     [] {
       DictImage i;
       std::int32_t below = i.node(i.article("deep"));
       for (int n = 0; n <= EMPTY_STEP_LIMIT; ++n) below = i.node(0, {{"", below}});
       i.set_root(below);
       return Broken{i, true, below, "a chain of 257 empty labels"};
     }},
    {"LongEmptyChainBehindAnEarlierEmptyLabel",
     [] {
       // The lookup takes the first label that fits, and an empty one fits
       // every search: the second empty label, and the chain it leads to,
       // are never walked.
       DictImage i;
       std::int32_t below = i.node(i.article("deep"));
       for (int n = 0; n < 300; ++n) below = i.node(0, {{"", below}});
       std::int32_t r = i.node(0, {{"", i.node(i.article("near"))}, {"", below}});
       i.set_root(r);
       return Broken{i, false, r + 7 + 8, "is empty"};
     }},
    {"LongEmptyChainAlsoReachedByALabelThatFits",
     [] {
       // The chain is first found behind an earlier empty label, but "b"
       // leads a lookup into it too.
       DictImage i;
       std::int32_t below = i.node(i.article("deep"));
       for (int n = 0; n < 300; ++n) below = i.node(0, {{"", below}});
       std::int32_t head = below;
       std::int32_t m = i.node(0, {{"", i.node(i.article("near"))}, {"", head}});
       i.set_root(i.node(0, {{"a", m}, {"b", head}}));
       return Broken{i, true, head, "a chain of 300 empty labels"};
     }},
    // Nodes that each claim the largest size and overlap, chained by 'a':
    // a lookup of enough a's loads more node bytes than the walk allows.
    {"OverlappingNodesPassTheWalkBudget", [] { return overlapping_chain(300, true, "node bytes"); }},
    {"OverlappingNodesWithinTheWalkBudget", [] { return overlapping_chain(200, false, "bytes after the labels"); }},
    {"NodeReachedByTwoPaths",
     [] {
       DictImage i;
       std::int32_t shared = i.node(i.article("x"));
       std::int32_t r = i.node(0, {{"a", shared}, {"b", shared}});
       i.set_root(r);
       return Broken{i, false, r + 7 + 4, "already reached"};
     }},
    {"ZeroLengthLabel", [] { return with_labels({"", "b"}, false, "is empty", 0); }},
    {"EarlierLabelIsPrefixOfLater", [] { return with_labels({"x", "ab", "abc"}, false, "unreachable", 2); }},
    {"LaterLabelIsPrefixOfEarlier", [] { return with_labels({"abc", "ab"}, false, "unreachable", 1); }},
    {"SameFirstByte", [] { return with_labels({"abc", "abd"}, false, "ambiguous", 1); }},
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class CheckFinds : public testing::TestWithParam<BrokenCase> {};

TEST_P(CheckFinds, TheFaultAndItsOffset) {
  Broken b = GetParam().make();
  CheckReport r = check_dictionary(view(b.image));
  bool named = false;
  for (const auto& f : r.findings) {
    if (f.fault == b.fault && f.offset == b.offset && f.what.find(b.mentions) != std::string::npos) named = true;
  }
  EXPECT_TRUE(named) << "wanted " << (b.fault ? "fault" : "warning") << " at " << b.offset << " mentioning '"
                     << b.mentions << "'; got:\n"
                     << [&] {
                          std::string all;
                          for (const auto& f : r.findings) all += std::to_string(f.offset) + ": " + f.what + "\n";
                          return all;
                        }();
  if (b.fault) {
    EXPECT_GT(r.faults, 0u);
  } else {
    EXPECT_EQ(r.faults, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CheckFinds, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckSummary, CountsWhatASoundFileHolds) {
  DictImage i;
  std::int32_t a1 = i.article("one");    // 4 + 3
  std::int32_t a2 = i.article("three");  // 4 + 5
  std::int32_t leaf = i.node(a2);                 // 7 bytes
  std::int32_t mid = i.node(a1, {{"bc", leaf}});  // 7 + 4 + 3
  std::int32_t root = i.node(0, {{"a", mid}});    // 7 + 4 + 2
  i.set_root(root);
  CheckReport r = check_dictionary(view(i));
  EXPECT_TRUE(r.findings.empty());
  EXPECT_EQ(r.summary.entries, 2u);
  EXPECT_EQ(r.summary.nodes, 3u);
  EXPECT_EQ(r.summary.max_depth, 3u);
  EXPECT_DOUBLE_EQ(r.summary.mean_depth, 2.5);
  EXPECT_EQ(r.summary.file_size, i.size());
  EXPECT_EQ(r.summary.node_bytes, 7u + 14u + 13u);
  EXPECT_EQ(r.summary.label_bytes, 5u);
  EXPECT_EQ(r.summary.article_bytes, 16u);
}

TEST(CheckBounds, FindingsAreCappedButCounted) {
  DictImage i;
  std::vector<ImageChild> children;
  for (int n = 0; n < 200; ++n) children.push_back({std::string(1, static_cast<char>(n + 1)), 99999});
  i.set_root(i.node(0, children));
  CheckReport r = check_dictionary(view(i), 50);
  EXPECT_EQ(r.findings.size(), 50u);
  EXPECT_EQ(r.faults, 200u);
}

}  // namespace
