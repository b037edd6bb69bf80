// The depth-first engine: frames, held node copies, the path, child order.
#include "library/tree_stack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lookup/walk_step.h"

namespace {

// Grows an array from malloc to hold at least `need` elements.
bool grow(void** memory, std::size_t* capacity, std::size_t need, std::size_t element) {
  if (need <= *capacity) return true;
  std::size_t next = *capacity < 16 ? 16 : *capacity;
  while (next < need) next *= 2;
  void* grown = std::realloc(*memory, next * element);
  if (grown == nullptr) return false;
  *memory = grown;
  *capacity = next;
  return true;
}

// Whether a's bytes begin with all of b's.
bool begins_with(const LabelSpan& a, const LabelSpan& b) {
  return a.length >= b.length && std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(b.length)) == 0;
}

// Labels complete, non-empty, with distinct first bytes; *ascending when
// those first bytes also rise in stored order.
bool regular_labels(const NodeView& node, bool* ascending) {
  bool seen[256] = {};
  int position = 0;
  int previous = -1;
  *ascending = true;
  LabelSpan label;
  for (int i = 0; i < node.child_count; ++i) {
    if (!next_label(node.labels, node.label_area, &position, &label) || label.length == 0 || seen[label.bytes[0]]) {
      return false;
    }
    seen[label.bytes[0]] = true;
    if (label.bytes[0] < previous) *ascending = false;
    previous = label.bytes[0];
  }
  return true;
}

// The children a lookup can take, in byte order of label. A label that an
// earlier one begins (or equals) is never taken and is left out. When a
// label that can be taken begins one stored before it, the keys below the
// two interleave and no order of children gives byte order: false.
bool byte_order_plan(const NodeView& node, int* plan, int* plan_length, std::int64_t* work) {
  LabelSpan spans[MAX_CHILD_COUNT];
  int sorted[MAX_CHILD_COUNT];
  bool reachable[MAX_CHILD_COUNT];
  int n = 0;
  int position = 0;
  while (n < node.child_count && next_label(node.labels, node.label_area, &position, &spans[n])) {
    sorted[n] = n;
    reachable[n] = true;
    ++n;
  }
  *work += node.label_area;
  std::sort(sorted, sorted + n, [&](int a, int b) {
    const LabelSpan& x = spans[a];
    const LabelSpan& y = spans[b];
    int common = std::min(x.length, y.length);
    *work += 1 + common;
    int c = std::memcmp(x.bytes, y.bytes, static_cast<std::size_t>(common));
    if (c != 0) return c < 0;
    if (x.length != y.length) return x.length < y.length;
    return a < b;
  });
  // The labels a label begins follow it in byte order, side by side.
  for (int pass = 0; pass < 2; ++pass) {
    for (int a = 0; a < n; ++a) {
      int p = sorted[a];
      for (int b = a + 1; b < n && begins_with(spans[sorted[b]], spans[p]); ++b) {
        int q = sorted[b];
        *work += 1 + spans[p].length;
        if (pass == 0 && q > p) reachable[q] = false;
        if (pass == 1 && q < p && reachable[p] && reachable[q]) return false;
      }
    }
  }
  *plan_length = 0;
  for (int a = 0; a < n; ++a) {
    if (reachable[sorted[a]]) plan[(*plan_length)++] = sorted[a];
  }
  return true;
}

// The label of child `index`, scanning the area from its start.
bool label_of(const NodeView& node, int index, LabelSpan* label) {
  int position = 0;
  for (int i = 0; i <= index; ++i) {
    if (!next_label(node.labels, node.label_area, &position, label)) return false;
  }
  return true;
}

}  // namespace

lexitab_status stack_init(TreeStack* stack, const lexitab* dict, ChildOrder order, std::int64_t window_size,
                          lexitab_fault* fault) {
  std::memset(stack, 0, sizeof *stack);
  stack->dict = dict;
  stack->order = order;
  auto* window = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(window_size)));
  if (window == nullptr) return fail(fault, LEXITAB_E_NOMEM, -1, window_size);
  stack->reader = node_reader(dict, window, window_size);
  // Twice the file, as a search that reads every node once and some again
  // stays below, and one run of the largest nodes more, as a walk has.
  stack->work_budget = 2 * dict->size + WALK_NODE_BYTES_SLACK;
  return LEXITAB_OK;
}

void stack_release(TreeStack* stack) {
  release_reader(&stack->reader);
  std::free(stack->reader.window);
  std::free(stack->frames);
  std::free(stack->arena);
  std::free(stack->path);
  std::free(stack->scratch);
  std::free(stack->given);
  std::memset(stack, 0, sizeof *stack);
}

bool stack_path_rises(const TreeStack* stack) {
  if (stack->given == nullptr) return true;
  std::size_t length = stack->frames[stack->depth - 1].path_length;
  return compare_bytes(stack->path, length, stack->given, stack->given_length) > 0;
}

lexitab_status stack_note_given(TreeStack* stack, lexitab_fault* fault) {
  const Frame* frame = stack_top(stack);
  std::size_t length = frame->path_length;
  void* given = stack->given;
  if (!grow(&given, &stack->given_capacity, length + 1, 1)) {
    return fail(fault, LEXITAB_E_NOMEM, frame->offset, static_cast<std::int64_t>(length));
  }
  stack->given = static_cast<unsigned char*>(given);
  if (length > 0) std::memcpy(stack->given, stack->path, length);
  stack->given_length = length;
  return LEXITAB_OK;
}

lexitab_status stack_within_budget(TreeStack* stack, std::int32_t at, lexitab_fault* fault) {
  if (stack_work(stack) <= stack->work_budget) return LEXITAB_OK;
  return fail(fault, LEXITAB_E_WALK_BUDGET, at, stack->work_budget);
}

lexitab_status stack_reserve_path(TreeStack* stack, std::size_t length, lexitab_fault* fault) {
  void* path = stack->path;
  if (!grow(&path, &stack->path_capacity, length + 1, 1)) {
    return fail(fault, LEXITAB_E_NOMEM, -1, static_cast<std::int64_t>(length));
  }
  stack->path = static_cast<unsigned char*>(path);
  return LEXITAB_OK;
}

lexitab_status stack_push(TreeStack* stack, const NodeView& node, std::size_t path_length, lexitab_fault* fault) {
  void* frames = stack->frames;
  if (!grow(&frames, &stack->frame_capacity, stack->depth + 1, sizeof(Frame))) {
    return fail(fault, LEXITAB_E_NOMEM, node.offset, static_cast<std::int64_t>(stack->depth));
  }
  stack->frames = static_cast<Frame*>(frames);
  const Frame* parent = stack->depth > 0 ? &stack->frames[stack->depth - 1] : nullptr;

  Frame frame{};
  frame.offset = node.offset;
  frame.article_offset = node.article_offset;
  frame.node_size = node.node_size;
  frame.child_count = node.child_count;
  frame.depth = parent != nullptr ? parent->depth + 1 : 1;
  frame.path_length = path_length;
  frame.path_node_bytes = (parent != nullptr ? parent->path_node_bytes : 0) + node.node_size;
  bool ascending = false;
  frame.regular = regular_labels(node, &ascending);
  frame.plain = (parent == nullptr || (parent->plain && parent->regular)) &&
                frame.path_node_bytes <= walk_node_byte_budget(stack->dict->size);
  frame.in_order = stack->order == ChildOrder::stored || (frame.regular && ascending);
  if (!frame.in_order) {
    int plan[MAX_CHILD_COUNT];
    int plan_length = 0;
    if (!byte_order_plan(node, plan, &plan_length, &stack->reread_bytes)) {
      return fail(fault, LEXITAB_E_ORDER, node.offset);
    }
  }

  frame.held_at = -1;
  frame.resident = stable_node_bytes(stack->dict, node);
  if (frame.resident == nullptr && stack->arena_used + node.node_size <= HOLD_LIMIT) {
    void* arena = stack->arena;
    if (!grow(&arena, &stack->arena_capacity, stack->arena_used + node.node_size, 1)) {
      return fail(fault, LEXITAB_E_NOMEM, node.offset, node.node_size);
    }
    stack->arena = static_cast<unsigned char*>(arena);
    std::memcpy(stack->arena + stack->arena_used, node.child_offset_bytes - NODE_HEAD_SIZE, node.node_size);
    frame.held_at = static_cast<std::int64_t>(stack->arena_used);
    stack->arena_used += node.node_size;
  }
  stack->frames[stack->depth++] = frame;
  return LEXITAB_OK;
}

lexitab_status stack_top_node(TreeStack* stack, NodeView* node, lexitab_fault* fault) {
  const Frame* frame = stack_top(stack);
  const std::int64_t size = stack->dict->size;
  if (frame->resident != nullptr) {
    view_node_bytes(frame->resident, frame->offset, size, node);
    return LEXITAB_OK;
  }
  if (frame->held_at >= 0) {
    view_node_bytes(stack->arena + frame->held_at, frame->offset, size, node);
    return LEXITAB_OK;
  }
  if (stack->scratch == nullptr) {
    stack->scratch = static_cast<unsigned char*>(std::malloc(MAX_NODE_SIZE));
    if (stack->scratch == nullptr) return fail(fault, LEXITAB_E_NOMEM, frame->offset, MAX_NODE_SIZE);
  }
  lexitab_status status = read_at(stack->dict, frame->offset, frame->node_size, stack->scratch, fault);
  if (status != LEXITAB_OK) return status;
  stack->reread_bytes += frame->node_size;
  view_node_bytes(stack->scratch, frame->offset, size, node);
  // The bytes were sound when first read; a file rewritten since is not read on.
  if (node->node_size != frame->node_size || node->child_count != frame->child_count) {
    return fail(fault, LEXITAB_E_CHANGED, frame->offset, size);
  }
  return LEXITAB_OK;
}

lexitab_status stack_next_child(TreeStack* stack, Edge* edge, lexitab_fault* fault) {
  Frame* frame = stack_top(stack);
  NodeView node;
  lexitab_status status = stack_top_node(stack, &node, fault);
  if (status != LEXITAB_OK) return status;
  LabelSpan label{};
  int index;
  if (frame->in_order) {
    if (frame->next >= frame->child_count ||
        !next_label(node.labels, node.label_area, &frame->label_position, &label)) {
      return LEXITAB_END;
    }
    index = frame->next++;
  } else {
    std::size_t which = stack->depth - 1;
    if (!stack->plan_valid || stack->plan_frame != which) {
      if (!byte_order_plan(node, stack->plan, &stack->plan_length, &stack->reread_bytes)) {
        return fail(fault, LEXITAB_E_ORDER, frame->offset);
      }
      stack->plan_frame = which;
      stack->plan_valid = true;
    }
    if (frame->next >= stack->plan_length) return LEXITAB_END;
    index = stack->plan[frame->next++];
    label_of(node, index, &label);
    stack->reread_bytes += node.label_area;
  }
  *edge = {index, child_offset(node, index), label.bytes, label.length};
  return LEXITAB_OK;
}

void stack_pop(TreeStack* stack) {
  const Frame* frame = stack_top(stack);
  if (frame->held_at >= 0) stack->arena_used = static_cast<std::size_t>(frame->held_at);
  if (stack->plan_valid && stack->plan_frame >= stack->depth - 1) stack->plan_valid = false;
  --stack->depth;
}
