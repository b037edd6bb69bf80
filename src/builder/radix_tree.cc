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

std::int64_t encoded_node_size(const TreeNode& node) {
  std::int64_t size = NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * static_cast<std::int64_t>(node.children.size());
  for (const auto& c : node.children) size += static_cast<std::int64_t>(c.label.size()) + 1;
  return size;
}

std::vector<TreeNode> build_radix_tree(const std::vector<std::string_view>& headwords) {
  std::vector<TreeNode> nodes(1);
  std::vector<Task> tasks;
  if (!headwords.empty()) tasks.push_back({0, 0, 0, headwords.size()});
  while (!tasks.empty()) {
    Task t = tasks.back();
    tasks.pop_back();
    std::size_t i = t.lo;
    if (headwords[i].size() == t.depth) nodes[t.node].entry = static_cast<std::int64_t>(i++);

    // One child per distinct next byte; its label runs as far as all of
    // its headwords agree.
    struct Group {
      std::size_t lo, hi, end;
    };
    std::vector<Group> groups;
    while (i < t.hi) {
      unsigned char first = static_cast<unsigned char>(headwords[i][t.depth]);
      std::size_t j = i + 1;
      while (j < t.hi && static_cast<unsigned char>(headwords[j][t.depth]) == first) ++j;
      groups.push_back({i, j, common_prefix(headwords[i], headwords[j - 1], t.depth + 1)});
      i = j;
    }
    if (groups.empty()) continue;

    std::size_t total = 0;
    for (const auto& g : groups) total += g.end - t.depth + 1;
    std::size_t budget = label_budget(groups.size());
    bool split = NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * groups.size() + total > static_cast<std::size_t>(MAX_NODE_SIZE);

    for (const auto& g : groups) {
      std::size_t end = g.end;
      // A label that would overfill this node keeps its first `budget`
      // bytes here; the rest continues in a chain node below.
      if (split && end - t.depth > budget) end = t.depth + budget;
      auto child = static_cast<std::uint32_t>(nodes.size());
      nodes.emplace_back();
      nodes[t.node].children.push_back({std::string(headwords[g.lo].substr(t.depth, end - t.depth)), child});
      tasks.push_back({child, end, g.lo, g.hi});
    }
  }
  return nodes;
}
