// Building the canonical radix tree from sorted keys, in preorder, without
// recursion.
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

// A node still to be made: the keys below it and the bytes it stands for.
struct Task {
  std::uint32_t lo, hi;
  std::uint32_t depth;
};

}  // namespace

std::int64_t encoded_node_size(const RadixTree& tree, std::uint32_t n) {
  std::int64_t children = 0, label_bytes = 0;
  for (std::uint32_t c = tree.first_child(n); tree.is_child(n, c); c = tree.next_sibling(c)) {
    ++children;
    label_bytes += tree.nodes[c].depth - tree.nodes[n].depth;
  }
  return node_size_for(children, label_bytes);
}

RadixTree build_radix_tree(const KeyList& keys) {
  RadixTree tree;
  tree.keys = &keys;
  std::vector<TreeNode>& nodes = tree.nodes;
  nodes.reserve(2 * keys.size() + 1);  // enough unless long labels are split
  auto count = static_cast<std::uint32_t>(keys.size());
  std::vector<Task> tasks{{0, count, 0}};
  struct Open {
    std::uint32_t node, hi;
  };
  std::vector<Open> open;  // nodes whose subtrees are still being made
  struct Group {
    std::uint32_t lo, hi, end;
  };
  std::vector<Group> groups;
  while (!tasks.empty()) {
    Task t = tasks.back();
    tasks.pop_back();
    auto n = static_cast<std::uint32_t>(nodes.size());
    while (!open.empty() && open.back().hi <= t.lo) {
      nodes[open.back().node].end = n;
      open.pop_back();
    }
    nodes.push_back({t.lo, t.depth, 0});
    open.push_back({n, t.hi});
    std::uint32_t i = t.lo;
    if (i < t.hi && keys[i].size() == t.depth) ++i;  // this node's own key

    // One child per distinct next byte; its label runs as far as all of
    // its keys agree.
    groups.clear();
    while (i < t.hi) {
      char first = keys[i][t.depth];
      std::uint32_t j = i + 1;
      while (j < t.hi && keys[j][t.depth] == first) ++j;
      groups.push_back({i, j, static_cast<std::uint32_t>(common_prefix(keys[i], keys[j - 1], t.depth + 1))});
      i = j;
    }
    if (groups.empty()) continue;

    std::size_t total = 0;
    for (const auto& g : groups) total += g.end - t.depth + 1;
    std::size_t budget = label_budget(groups.size());
    bool split = NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * groups.size() + total > static_cast<std::size_t>(MAX_NODE_SIZE);
    for (std::size_t g = groups.size(); g-- > 0;) {  // the first child is made next
      std::uint32_t end = groups[g].end;
      // A label that would overfill this node keeps its first `budget`
      // bytes here; the rest continues in a chain node below.
      if (split && end - t.depth > budget) end = static_cast<std::uint32_t>(t.depth + budget);
      tasks.push_back({groups[g].lo, groups[g].hi, end});
    }
  }
  for (const Open& o : open) nodes[o.node].end = static_cast<std::uint32_t>(nodes.size());
  return tree;
}
