// The tree the builder makes: canonical, within the format's limits, and
// laid out so that every offset points where it should; and the sort it
// shares with a second thread.
#include "builder/radix_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "builder/dict_layout.h"
#include "builder/parallel.h"
#include "inputs/entry.h"
#include "dictfile/header_info.h"
#include "dictfile/format.h"
#include "run_program.h"

namespace {

// A tree and the keys it is built over (which it points into).
struct Built {
  KeyList keys;
  RadixTree tree;
};

std::unique_ptr<Built> tree_of(const std::vector<std::string>& words) {
  auto built = std::make_unique<Built>();
  for (const auto& w : words) built->keys.add(w);
  built->tree = build_radix_tree(built->keys);
  return built;
}

// Plans a file whose records have these lengths, written in `order`.
DictLayout layout_of(const RadixTree& tree, const std::vector<std::uint32_t>& lengths,
                     const std::vector<std::uint32_t>& order, std::int64_t entry_table_size,
                     NodeLayout nodes = NodeLayout::pages) {
  return plan_layout(tree, order, lengths.size(), [&](std::uint32_t r) { return lengths[r]; }, entry_table_size, nodes);
}

std::vector<std::uint32_t> children_of(const RadixTree& tree, std::uint32_t n) {
  std::vector<std::uint32_t> children;
  for (std::uint32_t c = tree.first_child(n); tree.is_child(n, c); c = tree.next_sibling(c)) children.push_back(c);
  return children;
}

std::vector<std::string> labels_of(const RadixTree& tree, std::uint32_t n) {
  std::vector<std::string> labels;
  for (std::uint32_t c : children_of(tree, n)) labels.emplace_back(tree.label(n, c));
  return labels;
}

// Every node obeys the format and canonical order, and lies in preorder
// with the key counts its subtree holds; returns the keys spelled by nodes
// with keys, in tree order.
std::vector<std::string> spell(const RadixTree& tree) {
  std::vector<std::string> found;
  std::vector<std::pair<std::uint32_t, std::string>> stack{{0, ""}};
  std::uint32_t next_in_preorder = 0;
  while (!stack.empty()) {
    auto [n, path] = stack.back();
    stack.pop_back();
    EXPECT_EQ(n, next_in_preorder++);
    EXPECT_LE(encoded_node_size(tree, n), MAX_NODE_SIZE);
    std::vector<std::uint32_t> children = children_of(tree, n);
    EXPECT_LE(children.size(), static_cast<std::size_t>(MAX_CHILD_COUNT));
    std::vector<std::string> labels = labels_of(tree, n);
    std::uint32_t below = tree.key(n) >= 0 ? 1 : 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_FALSE(labels[i].empty());
      if (i > 0) {
        EXPECT_LT(labels[i - 1][0] & 0xFF, labels[i][0] & 0xFF);
      }
      below += tree.keys_below(children[i]);
    }
    EXPECT_EQ(tree.keys_below(n), below);
    if (tree.key(n) >= 0) {
      EXPECT_EQ((*tree.keys)[static_cast<std::size_t>(tree.key(n))], path);
      found.push_back(path);
    }
    for (std::size_t i = labels.size(); i-- > 0;) stack.push_back({children[i], path + labels[i]});
  }
  EXPECT_EQ(next_in_preorder, tree.nodes.size());
  return found;
}

TEST(RadixTree, SharedPrefixesBecomeOneLabel) {
  std::vector<std::string> words{"", "app", "apple", "apply", "banana"};
  auto built = tree_of(words);
  const RadixTree& tree = built->tree;
  EXPECT_EQ(tree.key(0), 0);
  EXPECT_EQ(labels_of(tree, 0), (std::vector<std::string>{"app", "banana"}));
  std::uint32_t app = children_of(tree, 0)[0];
  EXPECT_EQ(labels_of(tree, app), std::vector<std::string>{"l"});  // 'apple' and 'apply' part after 'appl'
  EXPECT_EQ(spell(tree), words);
}

TEST(RadixTree, LongLabelsAreSplitIntoChains) {
  std::vector<std::string> words{std::string(200000, 'x'), std::string(200000, 'x') + "y"};
  auto built = tree_of(words);
  EXPECT_EQ(spell(built->tree), words);
  EXPECT_GE(built->tree.nodes.size(), 5u);  // 200000 bytes need at least four nodes of label
}

TEST(RadixTree, WideNodeWithLongLabelsStaysWithinNodeSize) {
  std::vector<std::string> words;
  for (int b = 1; b < 256; ++b) words.push_back(std::string(1, static_cast<char>(b)) + std::string(1000, 'q'));
  std::sort(words.begin(), words.end());
  auto built = tree_of(words);
  EXPECT_EQ(children_of(built->tree, 0).size(), 255u);
  EXPECT_EQ(spell(built->tree), words);
}

// Past 65536 keys a second thread makes half of the root's subtrees; the
// tree is the one a single thread makes.
TEST(RadixTree, TwoThreadsMakeTheTreeOneMakes) {
  if (!programs_can_fork_and_thread()) GTEST_SKIP() << "a second thread cannot run under this emulator";
  struct Case {
    const char* what;
    std::string prefix;  // of every key
    std::size_t label;   // bytes of a long label in some keys
  } cases[] = {
      {"keys under many first bytes", "", 0},
      {"every key under one first byte", "z", 0},
      {"long labels split into chains", "", 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words;
    for (int i = 0; i < 90000; ++i) {
      std::string word = c.prefix + std::to_string(i * 7919 % 1000003);
      if (c.label > 0 && i % 30000 == 7) word += std::string(c.label, 'l');
      words.push_back(word);
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::vector<std::unique_ptr<Built>> made;
    for (const char* threads : {"1", "2"}) {
      setenv("LEXITAB_THREADS", threads, 1);
      made.push_back(tree_of(words));
    }
    unsetenv("LEXITAB_THREADS");
    const std::vector<TreeNode>& one = made[0]->tree.nodes;
    const std::vector<TreeNode>& two = made[1]->tree.nodes;
    ASSERT_EQ(one.size(), two.size());
    for (std::size_t n = 0; n < one.size(); ++n) {
      ASSERT_TRUE(one[n].first_key == two[n].first_key && one[n].depth == two[n].depth && one[n].end == two[n].end)
          << "node " << n;
    }
    EXPECT_EQ(spell(made[0]->tree), words);
  }
}

// The builder's sort on two threads orders as std::sort does, whatever
// the pivot its sample gives (every item equal, already in order, in
// reverse, few distinct values).
TEST(ParallelSort, TwoThreadsSortAsOneDoes) {
  if (!programs_can_fork_and_thread()) GTEST_SKIP() << "a second thread cannot run under this emulator";
  const std::size_t n = 100000;
  struct Case {
    const char* what;
    std::uint32_t (*value)(std::size_t);
  } cases[] = {
      {"scattered", [](std::size_t i) { return static_cast<std::uint32_t>(i * 2654435761u % 1000003); }},
      {"all equal", [](std::size_t) { return 7u; }},
      {"in order", [](std::size_t i) { return static_cast<std::uint32_t>(i); }},
      {"in reverse", [](std::size_t i) { return static_cast<std::uint32_t>(n - i); }},
      {"three values", [](std::size_t i) { return static_cast<std::uint32_t>(i * 7 % 3); }},
  };
  setenv("LEXITAB_THREADS", "2", 1);
  for (const Case& c : cases) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> items(n), expected;
    for (std::size_t i = 0; i < n; ++i) items[i] = {c.value(i), static_cast<std::uint32_t>(i % 5)};
    expected = items;
    std::sort(expected.begin(), expected.end());
    parallel_sort(items.begin(), items.end(), std::less<>());
    EXPECT_TRUE(items == expected) << c.what;
  }
  unsetenv("LEXITAB_THREADS");
}

TEST(DictLayout, NodesFollowTheHeaderParentFirstAndArticlesFollowNodes) {
  std::vector<std::string> words{"a", "ab", "b"};
  auto built = tree_of(words);
  const RadixTree& tree = built->tree;
  DictLayout layout = layout_of(tree, {3, 0, 5}, {0, 1, 2}, 40);
  EXPECT_EQ(layout.node_offset[0], DICT_HEADER_SIZE);
  std::int64_t at = DICT_HEADER_SIZE;
  for (std::uint32_t n : layout.node_order) {
    EXPECT_EQ(layout.node_offset[n], at);
    at += encoded_node_size(tree, n);
  }
  EXPECT_EQ(layout.record_offset[0], at);
  EXPECT_EQ(layout.record_offset[1], at + 4 + 3);
  EXPECT_EQ(layout.record_offset[2], at + 4 + 3 + 4);
  std::int64_t records_end = at + 4 + 3 + 4 + 4 + 5;
  EXPECT_EQ(layout.file_size, records_end + 40);
  // The regions the header describes: each starts where the one before ends.
  const FileRegion want[REGION_COUNT] = {{DICT_HEADER_SIZE, static_cast<std::int32_t>(at - DICT_HEADER_SIZE)},
                                         {static_cast<std::int32_t>(at), static_cast<std::int32_t>(records_end - at)},
                                         {static_cast<std::int32_t>(records_end), 40}};
  for (int r = 0; r < REGION_COUNT; ++r) {
    EXPECT_EQ(layout.regions[r].offset, want[r].offset) << REGION_NAMES[r];
    EXPECT_EQ(layout.regions[r].length, want[r].length) << REGION_NAMES[r];
  }
}

TEST(DictLayout, EveryOrderPlacesEveryNodeOnceWithoutOverlap) {
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) words.push_back(std::to_string(i * 7919 % 100000) + "w");
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  auto built = tree_of(words);
  const RadixTree& tree = built->tree;
  std::vector<std::uint32_t> in_order(words.size());
  for (std::uint32_t i = 0; i < in_order.size(); ++i) in_order[i] = i;
  for (NodeLayout order : {NodeLayout::pages, NodeLayout::depth_first, NodeLayout::breadth_first}) {
    DictLayout layout = layout_of(tree, std::vector<std::uint32_t>(words.size(), 10), in_order, 0, order);
    ASSERT_EQ(layout.node_order.size(), tree.nodes.size());
    std::int64_t end = DICT_HEADER_SIZE;
    for (std::uint32_t n : layout.node_order) {
      std::int64_t size = encoded_node_size(tree, n);
      EXPECT_GE(layout.node_offset[n], end);  // after the previous node
      end = layout.node_offset[n] + size;
      if (order == NodeLayout::pages && size <= PAGE_SIZE) {
        EXPECT_EQ(layout.node_offset[n] / PAGE_SIZE, (end - 1) / PAGE_SIZE) << "node straddles a page";
      }
    }
    EXPECT_EQ(layout.record_offset[0], end);
    EXPECT_EQ(layout.regions[REGION_NODES].offset + layout.regions[REGION_NODES].length, end);
  }
}

TEST(DictLayout, RecordsFollowInTheOrderGiven) {
  auto built = tree_of({"a", "b", "c"});
  DictLayout layout = layout_of(built->tree, {1, 2, 3}, {2, 0, 1}, 0);
  EXPECT_EQ(layout.record_offset[0], layout.record_offset[2] + 4 + 3);
  EXPECT_EQ(layout.record_offset[1], layout.record_offset[0] + 4 + 1);
  EXPECT_EQ(layout.file_size, layout.record_offset[1] + 4 + 2);
}

TEST(DictLayout, RefusesFilesPastTheLargestOffset) {
  auto built = tree_of({"a", "b"});
  const RadixTree& tree = built->tree;
  const std::uint32_t half = MAX_FILE_OFFSET / 2;
  EXPECT_THROW(layout_of(tree, {half, half}, {0, 1}, 0), BuildError);
  EXPECT_THROW(layout_of(tree, {1000, 1000}, {0, 1}, MAX_FILE_OFFSET - 2000), BuildError);  // the entry table passes it
  EXPECT_NO_THROW(layout_of(tree, {1000, 1000}, {1, 0}, 1000));
}

}  // namespace
