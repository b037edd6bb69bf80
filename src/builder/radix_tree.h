// The canonical radix tree of a set of headwords: children of a node have
// distinct first bytes, in byte order; every node fits the format's limits.
// Labels are not copied: each names a stretch of one of the headwords.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

struct TreeChild {
  std::uint32_t node;
  std::uint32_t word;    // the label is bytes [start, start + length) of this headword
  std::uint32_t start;
  std::uint32_t length;
};

struct TreeNode {
  std::int32_t entry = -1;       // index of the headword whose article this is; -1 none
  std::uint32_t first_child = 0;  // in RadixTree::children; a node's children are contiguous
  std::uint32_t child_count = 0;
};

using WordList = std::function<std::string_view(std::size_t)>;

struct RadixTree {
  std::vector<TreeNode> nodes;  // nodes[0] is the root; children come after their parents
  std::vector<TreeChild> children;
  WordList word;

  const TreeChild* begin(const TreeNode& n) const { return children.data() + n.first_child; }
  const TreeChild* end(const TreeNode& n) const { return children.data() + n.first_child + n.child_count; }
  std::string_view label(const TreeChild& c) const { return word(c.word).substr(c.start, c.length); }
};

// Node bytes in the file: head, child offsets and NUL-terminated labels.
std::int64_t encoded_node_size(const RadixTree& tree, const TreeNode& node);

// Builds the tree of `count` headwords given by `word`, which must be
// sorted (unsigned bytes), free of duplicates and of NUL bytes. Node 0 is
// the root, which holds the empty headword's entry if there is one. A label
// too long for its node is split into a chain of single-child nodes, so no
// node passes 65535 bytes.
RadixTree build_radix_tree(std::size_t count, WordList word);
