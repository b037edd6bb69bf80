// The canonical radix tree of a set of headwords: children of a node have
// distinct first bytes, in byte order; every node fits the format's limits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TreeChild {
  std::string label;
  std::uint32_t node;
};

struct TreeNode {
  std::int64_t entry = -1;  // index of the headword whose article this is; -1 none
  std::vector<TreeChild> children;
};

// Node bytes in the file: head, child offsets and NUL-terminated labels.
std::int64_t encoded_node_size(const TreeNode& node);

// Builds the tree of `headwords`, which must be sorted (unsigned bytes),
// free of duplicates and of NUL bytes. Node 0 is the root, which holds the
// empty headword's entry if there is one. A label too long for its node is
// split into a chain of single-child nodes, so no node passes 65535 bytes.
std::vector<TreeNode> build_radix_tree(const std::vector<std::string_view>& headwords);
