// Building the canonical radix tree from sorted headwords, without recursion.
#include "builder/radix_tree.h"

#include <algorithm>

#include "dictfile/format.h"

namespace {

// Longest label every child of a node with `children` children may keep so
// that the node, with all its labels that long, fits in MAX_NODE_SIZE.
std::size_t label_budget(std::size_t children) {
  std::size_t room = static_cast<std::size_t>(MAX_NODE_SIZE - NODE_HEAD_SIZE) - CHILD_OFFSET_SIZE * children;
  return room / children - 1;
}

std::size_t common_prefix(std::string_view a, std::string_view b, std::size_t from) {
  std::size_t n = std::min(a.size(), b.size());
  std::size_t i = from;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

struct Task {
  std::uint32_t node;
  std::size_t depth;  // bytes of the prefix this node stands for
  std::size_t lo, hi;  // the headwords that start with that prefix
};

}  // namespace

std::int64_t encoded_node_size(const RadixTree& tree, const TreeNode& node) {
  std::int64_t size = NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * static_cast<std::int64_t>(node.child_count);
  for (const TreeChild* c = tree.begin(node); c != tree.end(node); ++c) size += c->length + 1;
  return size;
}

RadixTree build_radix_tree(std::size_t count, WordList word) {
  RadixTree tree;
  tree.word = word;
  std::vector<TreeNode>& nodes = tree.nodes;
  nodes.resize(1);
  auto headword = [&](std::size_t i) { return word(i); };
  std::vector<Task> tasks;
  if (count > 0) tasks.push_back({0, 0, 0, count});
  while (!tasks.empty()) {
    Task t = tasks.back();
    tasks.pop_back();
    std::size_t i = t.lo;
    if (headword(i).size() == t.depth) nodes[t.node].entry = static_cast<std::int32_t>(i++);

    // One child per distinct next byte; its label runs as far as all of
    // its headwords agree.
    struct Group {
      std::size_t lo, hi, end;
    };
    std::vector<Group> groups;
    while (i < t.hi) {
      unsigned char first = static_cast<unsigned char>(headword(i)[t.depth]);
      std::size_t j = i + 1;
      while (j < t.hi && static_cast<unsigned char>(headword(j)[t.depth]) == first) ++j;
      groups.push_back({i, j, common_prefix(headword(i), headword(j - 1), t.depth + 1)});
      i = j;
    }
    if (groups.empty()) continue;

    std::size_t total = 0;
    for (const auto& g : groups) total += g.end - t.depth + 1;
    std::size_t budget = label_budget(groups.size());
    bool split = NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * groups.size() + total > static_cast<std::size_t>(MAX_NODE_SIZE);

    nodes[t.node].first_child = static_cast<std::uint32_t>(tree.children.size());
    nodes[t.node].child_count = static_cast<std::uint32_t>(groups.size());
    for (const auto& g : groups) {
      std::size_t end = g.end;
      // A label that would overfill this node keeps its first `budget`
      // bytes here; the rest continues in a chain node below.
      if (split && end - t.depth > budget) end = t.depth + budget;
      auto child = static_cast<std::uint32_t>(nodes.size());
      nodes.emplace_back();
      tree.children.push_back({child, static_cast<std::uint32_t>(g.lo), static_cast<std::uint32_t>(t.depth),
                               static_cast<std::uint32_t>(end - t.depth)});
      tasks.push_back({child, end, g.lo, g.hi});
    }
  }
  return tree;
}
