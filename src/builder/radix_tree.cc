// Building the canonical radix tree from sorted keys, in preorder, without
// recursion.
#include "builder/radix_tree.h"

#include <algorithm>

#include "builder/parallel.h"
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

namespace {

// Makes the node of task `t` at the end of `nodes` (its `end` left to the
// caller) and gives the tasks of its children, in byte order, in
// `children`.
void make_node(const KeyList& keys, const Task& t, std::vector<TreeNode>& nodes, std::vector<Task>& children) {
  nodes.push_back({t.lo, t.depth, 0});
  children.clear();
  std::uint32_t i = t.lo;
  if (i < t.hi && keys[i].size() == t.depth) ++i;  // this node's own key

  // One child per distinct next byte; its label runs as far as all of its
  // keys agree.
  std::size_t total = 0;
  while (i < t.hi) {
    char first = keys[i][t.depth];
    std::uint32_t j = i + 1;
    while (j < t.hi && keys[j][t.depth] == first) ++j;
    auto end = static_cast<std::uint32_t>(common_prefix(keys[i], keys[j - 1], t.depth + 1));
    children.push_back({i, j, end});
    total += end - t.depth + 1;
    i = j;
  }
  if (children.empty()) return;
  // A label that would overfill this node keeps its first `budget` bytes
  // here; the rest continues in a chain node below.
  if (NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * children.size() + total > static_cast<std::size_t>(MAX_NODE_SIZE)) {
    std::size_t budget = label_budget(children.size());
    for (Task& c : children) {
      if (c.depth - t.depth > budget) c.depth = static_cast<std::uint32_t>(t.depth + budget);
    }
  }
}

// Appends the subtrees of `siblings` (in byte order) to `nodes` in
// preorder, each node's `end` an index into `nodes`; the last subtree ends
// at the end of `nodes`.
void make_subtrees(const KeyList& keys, const std::vector<Task>& siblings, std::vector<TreeNode>& nodes) {
  std::vector<Task> tasks(siblings.rbegin(), siblings.rend());  // the first is made next
  struct Open {
    std::uint32_t node, hi;
  };
  std::vector<Open> open;  // nodes whose subtrees are still being made
  std::vector<Task> children;
  while (!tasks.empty()) {
    Task t = tasks.back();
    tasks.pop_back();
    auto n = static_cast<std::uint32_t>(nodes.size());
    while (!open.empty() && open.back().hi <= t.lo) {
      nodes[open.back().node].end = n;
      open.pop_back();
    }
    open.push_back({n, t.hi});
    make_node(keys, t, nodes, children);
    tasks.insert(tasks.end(), children.rbegin(), children.rend());
  }
  for (const Open& o : open) nodes[o.node].end = static_cast<std::uint32_t>(nodes.size());
}

}  // namespace

RadixTree build_radix_tree(const KeyList& keys) {
  RadixTree tree;
  tree.keys = &keys;
  std::vector<TreeNode>& nodes = tree.nodes;
  nodes.reserve(2 * keys.size() + 1);  // enough unless long labels are split
  auto count = static_cast<std::uint32_t>(keys.size());
  std::vector<Task> children;
  make_node(keys, {0, count, 0}, nodes, children);
  // The root's subtrees in two runs of about as many keys, made at once
  // where a second core is there, the second run apart and then appended.
  std::size_t split = children.size();
  if (children.size() >= 2 && worth_a_second_thread(count)) {
    split = 1;
    while (split + 1 < children.size() && children[split].lo < count / 2) ++split;
  }
  std::vector<Task> first(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(split));
  std::vector<Task> second(children.begin() + static_cast<std::ptrdiff_t>(split), children.end());
  if (second.empty()) {
    make_subtrees(keys, first, nodes);
  } else {
    std::vector<TreeNode> apart;
    at_once([&] { make_subtrees(keys, first, nodes); },
            [&] {
              apart.reserve(2 * (count - second.front().lo) + 1);
              make_subtrees(keys, second, apart);
            });
    auto offset = static_cast<std::uint32_t>(nodes.size());
    for (TreeNode& n : apart) n.end += offset;
    nodes.insert(nodes.end(), apart.begin(), apart.end());
  }
  nodes[0].end = static_cast<std::uint32_t>(nodes.size());
  return tree;
}
