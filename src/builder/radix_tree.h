// The canonical radix tree of a set of keys: children of a node have
// distinct first bytes, in byte order; every node fits the format's limits.
// Nodes are kept in preorder, 12 bytes each; labels are not copied: a
// child's label is a stretch of the first key below it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Keys in byte order (unsigned), packed one after another.
struct KeyList {
  std::string bytes;
  std::vector<std::uint32_t> start{0};  // key i is bytes [start[i], start[i + 1])

  std::size_t size() const { return start.size() - 1; }
  std::string_view operator[](std::size_t i) const {
    return std::string_view(bytes).substr(start[i], start[i + 1] - start[i]);
  }
  void add(std::string_view key) {
    bytes.append(key);
    start.push_back(static_cast<std::uint32_t>(bytes.size()));
  }
};

struct TreeNode {
  std::uint32_t first_key;  // the first key at or below this node
  std::uint32_t depth;      // bytes of the string this node stands for
  std::uint32_t end;        // the node after this one's subtree
};

struct RadixTree {
  const KeyList* keys = nullptr;
  std::vector<TreeNode> nodes;  // in preorder; nodes[0] is the root

  // The key this node stands for, or -1.
  std::int64_t key(std::uint32_t n) const {
    const TreeNode& node = nodes[n];
    bool has_key = node.first_key < keys->size() && (*keys)[node.first_key].size() == node.depth;
    return has_key ? static_cast<std::int64_t>(node.first_key) : -1;
  }
  // Keys at or below node n.
  std::uint32_t keys_below(std::uint32_t n) const {
    std::uint32_t after = nodes[n].end < nodes.size() ? nodes[nodes[n].end].first_key
                                                      : static_cast<std::uint32_t>(keys->size());
    return after - nodes[n].first_key;
  }
  // A node's children: the first is n + 1 unless that is its end; each
  // next one is at the end of the one before.
  std::uint32_t first_child(std::uint32_t n) const { return n + 1; }
  bool is_child(std::uint32_t n, std::uint32_t c) const { return c < nodes[n].end; }
  std::uint32_t next_sibling(std::uint32_t c) const { return nodes[c].end; }
  std::string_view label(std::uint32_t parent, std::uint32_t child) const {
    return (*keys)[nodes[child].first_key].substr(nodes[parent].depth, nodes[child].depth - nodes[parent].depth);
  }
};

// Node bytes in the file: head, child offsets and NUL-terminated labels.
std::int64_t encoded_node_size(const RadixTree& tree, std::uint32_t n);

// Builds the tree of `keys`, which must be sorted (unsigned bytes), free of
// duplicates and of NUL bytes, and outlive the tree. Node 0 is the root,
// which holds the empty key if there is one. A label too long for its node
// is split into a chain of single-child nodes, so no node passes 65535
// bytes.
RadixTree build_radix_tree(const KeyList& keys);
