// Loading index nodes for one operation: through a window of the file that
// one read fills a page at a time, so that the nodes of a path that share a
// page cost one system call, or straight from bytes the handle holds.
#pragma once

#include <cstdint>

#include "dictfile/node_bytes.h"
#include "library/handle.h"

// Nodes are read a page at a time, as files lay them out.
constexpr std::int64_t READ_PAGE = 4096;

struct NodeReader {
  const lexitab* dict;
  unsigned char* window;       // `capacity` bytes, owned by the caller
  std::int64_t capacity;
  std::int64_t window_start;   // the file's bytes [start, start + length) are in the window
  std::int64_t window_length;
  unsigned char* large;        // MAX_NODE_SIZE bytes from malloc, for nodes the window cannot take
  std::int64_t bytes_loaded;   // node bytes handed out, re-reads included
  std::int64_t kept_page;      // the kept page last used, or -1: a path's nodes share pages
  const unsigned char* kept_page_bytes;
};

// A reader over `window` (at least READ_PAGE bytes).
inline NodeReader node_reader(const lexitab* dict, unsigned char* window, std::int64_t capacity) {
  return {dict, window, capacity, 0, 0, nullptr, 0, -1, nullptr};
}

// Releases what the reader took from malloc.
void release_reader(NodeReader* reader);

// Loads the node at `offset` and fails as the lookup does, in its order:
// a negative offset (LEXITAB_E_NEGATIVE_OFFSET), a head past the end
// (LEXITAB_E_TRUNCATED), a node_size too small for its children
// (LEXITAB_E_NODE_TOO_SMALL), a node past the end (LEXITAB_E_TRUNCATED).
// *head_read says whether the head fields of *node were filled. The node's
// bytes stay valid until the next load through this reader.
lexitab_status load_node(NodeReader* reader, std::int32_t offset, NodeView* node, bool* head_read,
                         lexitab_fault* fault);

// The node's bytes when they lie in memory the handle keeps for its whole
// life (its first bytes, or a kept page), else null.
inline const unsigned char* stable_node_bytes(const lexitab* dict, const NodeView& node) {
  if (const unsigned char* held = resident_bytes(dict, node.offset, node.node_size)) return held;
  std::int64_t page = node.offset / KEPT_PAGE_SIZE;
  if (dict->kept_pages == nullptr || (node.offset + node.node_size - 1) / KEPT_PAGE_SIZE != page) return nullptr;
  const unsigned char* kept = __atomic_load_n(&dict->kept_pages[page], __ATOMIC_ACQUIRE);
  return kept != nullptr ? kept + (node.offset - page * KEPT_PAGE_SIZE) : nullptr;
}
