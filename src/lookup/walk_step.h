// The rules that end the lookup's walk over a malformed file. Every reader
// that must stop where the lookup stops takes them from here.
#pragma once

#include <cstdint>

#include "dictfile/format.h"

// Consecutive steps through empty labels, which consume nothing and may
// loop for ever, before the walk gives up.
constexpr int EMPTY_STEP_LIMIT = 256;

// In a tree whose nodes neither overlap nor repeat along a path, a walk
// loads no node byte twice, so the nodes it loads add up to less than the
// file. A walk past that is going round overlapping or shared nodes: it may
// go on for one run of empty-label steps over the largest nodes more, and
// is then stopped. This bounds the work of any lookup by the file's size.
constexpr long long WALK_NODE_BYTES_SLACK = (EMPTY_STEP_LIMIT + 1LL) * MAX_NODE_SIZE;

// The node bytes a walk over a file of `file_size` bytes may load; a size
// below 0 (not known: not a regular file) counts as the largest file.
inline long long walk_node_byte_budget(long long file_size) {
  return (file_size < 0 ? static_cast<long long>(MAX_FILE_OFFSET) : file_size) + WALK_NODE_BYTES_SLACK;
}

// What one walk has used so far.
struct WalkLimits {
  int empty_steps;       // steps through empty labels in a row
  long long node_bytes;  // node_size of every node loaded, the root's included
};

// Takes note of a step through a label that consumed `matched_length`
// bytes. Returns false when it is one empty-label step too many.
inline bool walk_take_step(WalkLimits* limits, std::int32_t matched_length) {
  if (matched_length > 0) {
    limits->empty_steps = 0;
    return true;
  }
  return ++limits->empty_steps <= EMPTY_STEP_LIMIT;
}

// Takes note of a node of `node_size` bytes loaded. Returns true while the
// walk is within the slack, where the file's size does not matter yet;
// after false, ask walk_within_budget with the size.
inline bool walk_count_node(WalkLimits* limits, std::uint16_t node_size) {
  limits->node_bytes += node_size;
  return limits->node_bytes <= WALK_NODE_BYTES_SLACK;
}

// Whether the node bytes loaded so far stay within the budget of a file of
// `file_size` bytes.
inline bool walk_within_budget(const WalkLimits* limits, long long file_size) {
  return limits->node_bytes <= walk_node_byte_budget(file_size);
}
