// The depth-first engine under prefix cursors, fuzzy searches and
// traversals: a stack of frames, one per node on the current path, each
// holding its node's bytes while they fit under HOLD_LIMIT (deeper ones are
// read again when their turn comes), the path's bytes, and the order in
// which a node's children are taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "library/node_reader.h"

// Node bytes a stack keeps copies of; the nodes of a path in a file made by
// lexitab build take a few hundred bytes.
constexpr std::size_t HOLD_LIMIT = 4u << 20;

enum class ChildOrder {
  stored,  // every child that has a label, in stored order
  bytes,   // the children a lookup can take, in byte order of label
};

struct Frame {
  std::int32_t offset;
  std::int32_t article_offset;
  std::uint16_t node_size;
  std::uint8_t child_count;
  bool plain;      // the lookup of this node's path ends here, no walk needed
  bool regular;    // labels complete, non-empty, with distinct first bytes
  bool in_order;   // children are taken in stored order
  std::uint32_t depth;             // nodes from the root, both included
  std::size_t path_length;         // bytes of the path this node stands for
  std::int64_t path_node_bytes;    // node bytes the lookup loads to get here
  const unsigned char* resident;   // the node's bytes in the handle's memory, or null
  std::int64_t held_at;            // where its copy lies in the arena, or -1
  int next;                        // ordinal of the next child to take
  int label_position;              // in_order: where the next label starts in the area
  int state;                       // the search's own use
  std::int32_t parent_offset;      // a traversal's note of where it came from
  int child_index;
};

// A child about to be taken: its index, offset and label (valid until the
// stack changes).
struct Edge {
  int index;
  std::int32_t offset;
  const unsigned char* label;
  int label_length;
};

struct TreeStack {
  const lexitab* dict;
  ChildOrder order;
  NodeReader reader;
  Frame* frames;
  std::size_t depth;
  std::size_t frame_capacity;
  unsigned char* arena;
  std::size_t arena_used;
  std::size_t arena_capacity;
  unsigned char* path;
  std::size_t path_capacity;
  unsigned char* scratch;          // MAX_NODE_SIZE bytes for nodes read again
  std::int64_t reread_bytes;       // bytes read again and label bytes compared to order children
  std::int64_t work_budget;        // node bytes a search may load and read again in all
  // Children of an irregular node in byte order, for the frame they were
  // worked out for.
  int plan[MAX_CHILD_COUNT];
  int plan_length;
  std::size_t plan_frame;
  bool plan_valid;
  // The key given last, for searches that give keys in rising byte order.
  unsigned char* given;
  std::size_t given_length;
  std::size_t given_capacity;  // given is null until a key is given
};

// A stack reading through a window of `window_size` bytes (at least
// READ_PAGE) from malloc.
lexitab_status stack_init(TreeStack* stack, const lexitab* dict, ChildOrder order, std::int64_t window_size,
                          lexitab_fault* fault);
void stack_release(TreeStack* stack);

// Byte order of two strings, unsigned, a beginning before what it begins.
inline int compare_bytes(const unsigned char* a, std::size_t a_length, const unsigned char* b, std::size_t b_length) {
  std::size_t common = a_length < b_length ? a_length : b_length;
  int c = common > 0 ? std::memcmp(a, b, common) : 0;
  if (c != 0) return c;
  return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// Work done so far: node bytes loaded and read again.
inline std::int64_t stack_work(const TreeStack* stack) {
  return stack->reader.bytes_loaded + stack->reread_bytes;
}

// Whether the search may go on; LEXITAB_E_WALK_BUDGET when it has loaded
// more than its budget.
lexitab_status stack_within_budget(TreeStack* stack, std::int32_t at, lexitab_fault* fault);

// Makes room for a path of `length` bytes.
lexitab_status stack_reserve_path(TreeStack* stack, std::size_t length, lexitab_fault* fault);

// Pushes a node just loaded through stack->reader as the child of the top
// frame (or as the root), standing for the first `path_length` bytes of
// stack->path. In byte order, a node whose labels cannot be put in byte
// order gives LEXITAB_E_ORDER and is not pushed.
lexitab_status stack_push(TreeStack* stack, const NodeView& node, std::size_t path_length, lexitab_fault* fault);

// Whether the top frame's path lies above the key given last, so that a
// search in byte order may give it: a node met again through a cycle of
// empty labels (a damaged file) would give the same key once more.
bool stack_path_rises(const TreeStack* stack);

// Notes the top frame's path as the key given last.
lexitab_status stack_note_given(TreeStack* stack, lexitab_fault* fault);

// The top frame's node, reading it again when no copy was kept.
lexitab_status stack_top_node(TreeStack* stack, NodeView* node, lexitab_fault* fault);

// Takes the top frame's next child: LEXITAB_OK with *edge filled, LEXITAB_END
// when there are no more, or a read fault.
lexitab_status stack_next_child(TreeStack* stack, Edge* edge, lexitab_fault* fault);

inline Frame* stack_top(TreeStack* stack) { return &stack->frames[stack->depth - 1]; }

void stack_pop(TreeStack* stack);
