// The tree the builder makes: canonical, within the format's limits, and
// laid out so that every offset points where it should.
#include "builder/radix_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "builder/dict_layout.h"
#include "builder/entry.h"
#include "dictfile/format.h"

namespace {

std::vector<std::string_view> views(const std::vector<std::string>& words) {
  return {words.begin(), words.end()};
}

// Every node obeys the format and canonical order; returns the headwords
// spelled by nodes with entries, in tree order.
std::vector<std::string> spell(const std::vector<TreeNode>& nodes) {
  std::vector<std::string> found;
  std::vector<std::pair<std::uint32_t, std::string>> stack{{0, ""}};
  while (!stack.empty()) {
    auto [n, path] = stack.back();
    stack.pop_back();
    const TreeNode& node = nodes[n];
    EXPECT_LE(encoded_node_size(node), MAX_NODE_SIZE);
    EXPECT_LE(node.children.size(), static_cast<std::size_t>(MAX_CHILD_COUNT));
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      EXPECT_FALSE(node.children[i].label.empty());
      if (i > 0) {
        EXPECT_LT(node.children[i - 1].label[0] & 0xFF, node.children[i].label[0] & 0xFF);
      }
    }
    if (node.entry >= 0) found.push_back(path);
    for (auto c = node.children.rbegin(); c != node.children.rend(); ++c) stack.push_back({c->node, path + c->label});
  }
  return found;
}

TEST(RadixTree, SharedPrefixesBecomeOneLabel) {
  std::vector<std::string> words{"", "app", "apple", "apply", "banana"};
  auto nodes = build_radix_tree(views(words));
  EXPECT_EQ(nodes[0].entry, 0);
  ASSERT_EQ(nodes[0].children.size(), 2u);
  EXPECT_EQ(nodes[0].children[0].label, "app");
  EXPECT_EQ(nodes[0].children[1].label, "banana");
  const TreeNode& app = nodes[nodes[0].children[0].node];
  ASSERT_EQ(app.children.size(), 1u);
  EXPECT_EQ(app.children[0].label, "l");  // 'apple' and 'apply' part after 'appl'
  EXPECT_EQ(spell(nodes), words);
}

TEST(RadixTree, LongLabelsAreSplitIntoChains) {
  std::vector<std::string> words{std::string(200000, 'x'), std::string(200000, 'x') + "y"};
  auto nodes = build_radix_tree(views(words));
  EXPECT_EQ(spell(nodes), words);
  EXPECT_GE(nodes.size(), 5u);  // 200000 bytes need at least four nodes of label
}

TEST(RadixTree, WideNodeWithLongLabelsStaysWithinNodeSize) {
  std::vector<std::string> words;
  for (int b = 1; b < 256; ++b) words.push_back(std::string(1, static_cast<char>(b)) + std::string(1000, 'q'));
  std::sort(words.begin(), words.end());
  auto nodes = build_radix_tree(views(words));
  EXPECT_EQ(nodes[0].children.size(), 255u);
  EXPECT_EQ(spell(nodes), words);
}

TEST(DictLayout, NodesFollowTheHeaderParentFirstAndArticlesFollowNodes) {
  std::vector<std::string> words{"a", "ab", "b"};
  auto nodes = build_radix_tree(views(words));
  DictLayout layout = plan_layout(nodes, {3, 0, 5});
  EXPECT_EQ(layout.node_offset[0], DICT_HEADER_SIZE);
  std::int64_t at = DICT_HEADER_SIZE;
  for (std::uint32_t n : layout.node_order) {
    EXPECT_EQ(layout.node_offset[n], at);
    at += encoded_node_size(nodes[n]);
  }
  EXPECT_EQ(layout.article_offset[0], at);
  EXPECT_EQ(layout.article_offset[1], at + 4 + 3);
  EXPECT_EQ(layout.article_offset[2], at + 4 + 3 + 4);
  EXPECT_EQ(layout.file_size, at + 4 + 3 + 4 + 4 + 5);
}

TEST(DictLayout, EveryOrderPlacesEveryNodeOnceWithoutOverlap) {
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) words.push_back(std::to_string(i * 7919 % 100000) + "w");
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  auto nodes = build_radix_tree(views(words));
  for (NodeLayout order : {NodeLayout::pages, NodeLayout::depth_first, NodeLayout::breadth_first}) {
    DictLayout layout = plan_layout(nodes, std::vector<std::int64_t>(words.size(), 10), order);
    ASSERT_EQ(layout.node_order.size(), nodes.size());
    std::int64_t end = DICT_HEADER_SIZE;
    for (std::uint32_t n : layout.node_order) {
      std::int64_t size = encoded_node_size(nodes[n]);
      EXPECT_GE(layout.node_offset[n], end);  // after the previous node
      end = layout.node_offset[n] + size;
      if (order == NodeLayout::pages && size <= PAGE_SIZE) {
        EXPECT_EQ(layout.node_offset[n] / PAGE_SIZE, (end - 1) / PAGE_SIZE) << "node straddles a page";
      }
    }
    EXPECT_EQ(layout.article_offset[0], end);
  }
}

TEST(DictLayout, RefusesFilesPastTheLargestOffset) {
  std::vector<std::string> words{"a", "b"};
  auto nodes = build_radix_tree(views(words));
  EXPECT_THROW(plan_layout(nodes, {MAX_FILE_OFFSET / 2, MAX_FILE_OFFSET / 2}), BuildError);
  EXPECT_NO_THROW(plan_layout(nodes, {1000, 1000}));
}

}  // namespace
