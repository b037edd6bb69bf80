// Every node reachable from the root, once each, with enter and leave
// callbacks: what checking, dumping and counting pages are built on.
#include <cstdlib>
#include <cstring>

#include "library/tree_stack.h"
#include "library/visited_set.h"

namespace {

constexpr std::uint8_t ON_PATH = 1;
constexpr std::uint8_t DONE = 2;

// A traversal reads ahead: depth-first order keeps a subtree in few pages.
constexpr std::int64_t TRAVERSE_WINDOW = READ_PAGE;

// What the child accessors read: the node's view and its labels.
struct NodeDetail {
  NodeView view;
  LabelSpan labels[MAX_CHILD_COUNT];
};

struct Traversal {
  TreeStack stack;
  VisitedSet visited;
  const lexitab_visitor* visitor;
  void* context;
  NodeDetail detail;
};

// Fills the public record of a readable node from its view and frame.
void describe(Traversal* t, const NodeView& view, const Frame& frame, lexitab_node* out) {
  NodeDetail* d = &t->detail;
  d->view = view;
  std::memset(out, 0, sizeof *out);
  out->offset = view.offset;
  out->status = LEXITAB_OK;
  out->head_read = 1;
  out->node_size = view.node_size;
  out->article_offset = view.article_offset;
  out->child_count = view.child_count;
  out->label_area = view.label_area;
  int position = 0;
  int count = 0;
  out->last_label_terminated = 1;
  while (count < view.child_count && next_label(view.labels, view.label_area, &position, &d->labels[count])) {
    out->last_label_terminated = d->labels[count].terminated ? 1 : 0;
    ++count;
  }
  out->label_count = count;
  out->label_bytes = position;
  out->depth = frame.depth;
  out->path = t->stack.path;
  out->path_length = frame.path_length;
  out->plain_path = frame.plain ? 1 : 0;
  out->parent_offset = frame.parent_offset;
  out->child_index = frame.child_index;
  out->internal_ = d;
}

// Reports a node that cannot be read; marks it when its head was read, so
// that it is reported once.
lexitab_status enter_unreadable(Traversal* t, std::int32_t offset, lexitab_status why, const NodeView& view,
                                bool head_read, std::size_t path_length, std::int32_t parent, int child_index) {
  if (head_read) visited_set(&t->visited, offset, DONE);
  lexitab_node node;
  std::memset(&node, 0, sizeof node);
  node.offset = offset;
  node.status = why;
  node.head_read = head_read ? 1 : 0;
  if (head_read) {
    node.node_size = view.node_size;
    node.article_offset = view.article_offset;
    node.child_count = view.child_count;
    node.label_area = view.label_area;
  }
  node.depth = t->stack.depth + 1;
  node.path = t->stack.path;
  node.path_length = path_length;
  node.plain_path = 0;
  node.parent_offset = parent;
  node.child_index = child_index;
  if (t->visitor->enter(t->context, &node) == LEXITAB_VISIT_STOP) return LEXITAB_STOPPED;
  return LEXITAB_OK;
}

// Goes to the node at `offset`: enters it and pushes it, or reports it
// again, or reports it as unreadable.
lexitab_status visit(Traversal* t, std::int32_t offset, std::size_t path_length, std::int32_t parent,
                     int child_index, lexitab_fault* fault) {
  TreeStack* stack = &t->stack;
  // Only offsets inside the file are ever marked: those are the nodes
  // whose head could be read.
  std::uint8_t mark = offset >= 0 && offset < t->visited.offsets ? visited_get(&t->visited, offset) : MARK_NONE;
  if (mark != MARK_NONE) {
    int answer = LEXITAB_VISIT_CONTINUE;
    if (t->visitor->again != nullptr) {
      NodeView parent_view;
      lexitab_status status = stack_top_node(stack, &parent_view, fault);
      if (status != LEXITAB_OK) return status;
      lexitab_node parent_node;
      describe(t, parent_view, *stack_top(stack), &parent_node);
      answer = t->visitor->again(t->context, &parent_node, child_index, offset, mark == ON_PATH ? 1 : 0);
    }
    if (answer == LEXITAB_VISIT_STOP) return LEXITAB_STOPPED;
    // A node on the current path is never entered again: that would go
    // round the cycle for ever.
    if (answer != LEXITAB_VISIT_ENTER || mark == ON_PATH) return LEXITAB_OK;
  }
  NodeView view;
  bool head_read = false;
  lexitab_status status = load_node(&stack->reader, offset, &view, &head_read, fault);
  if (status == LEXITAB_E_READ || status == LEXITAB_E_CHANGED || status == LEXITAB_E_NOMEM) return status;
  if (status != LEXITAB_OK) {
    return enter_unreadable(t, offset, status, view, head_read, path_length, parent, child_index);
  }
  visited_set(&t->visited, offset, ON_PATH);
  status = stack_push(stack, view, path_length, fault);
  if (status != LEXITAB_OK) return status;
  Frame* frame = stack_top(stack);
  frame->parent_offset = parent;
  frame->child_index = child_index;
  lexitab_node node;
  describe(t, view, *frame, &node);
  int answer = t->visitor->enter(t->context, &node);
  if (answer == LEXITAB_VISIT_STOP) return LEXITAB_STOPPED;
  if (answer == LEXITAB_VISIT_SKIP) stack_top(stack)->state = 1;  // no children
  return LEXITAB_OK;
}

lexitab_status leave_top(Traversal* t, lexitab_fault* fault) {
  TreeStack* stack = &t->stack;
  const Frame top = *stack_top(stack);
  if (t->visitor->leave != nullptr) {
    NodeView view;
    lexitab_status status = stack_top_node(stack, &view, fault);
    if (status != LEXITAB_OK) return status;
    lexitab_node node;
    describe(t, view, top, &node);
    t->visitor->leave(t->context, &node);
  }
  stack_pop(stack);
  visited_set(&t->visited, top.offset, DONE);
  return LEXITAB_OK;
}

lexitab_status run(Traversal* t, lexitab_fault* fault) {
  TreeStack* stack = &t->stack;
  lexitab_status status = stack_reserve_path(stack, 0, fault);
  if (status == LEXITAB_OK) status = visit(t, stack->dict->header.root_offset, 0, -1, -1, fault);
  while (status == LEXITAB_OK && stack->depth > 0) {
    Frame* top = stack_top(stack);
    Edge edge;
    status = top->state == 1 ? LEXITAB_END : stack_next_child(stack, &edge, fault);
    if (status == LEXITAB_END) {
      status = leave_top(t, fault);
      continue;
    }
    if (status != LEXITAB_OK) break;
    std::size_t from = top->path_length;
    std::size_t length = from + static_cast<std::size_t>(edge.label_length);
    status = stack_reserve_path(stack, length, fault);
    if (status != LEXITAB_OK) break;
    std::memcpy(stack->path + from, edge.label, static_cast<std::size_t>(edge.label_length));
    status = visit(t, edge.offset, length, top->offset, edge.index, fault);
  }
  return status;
}

}  // namespace

extern "C" lexitab_status lexitab_traverse(const lexitab* dict, const lexitab_visitor* visitor, void* context,
                                           lexitab_fault* fault) {
  if (dict == nullptr || visitor == nullptr || visitor->enter == nullptr) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  auto* t = static_cast<Traversal*>(std::calloc(1, sizeof(Traversal)));
  if (t == nullptr) return fail(fault, LEXITAB_E_NOMEM, -1);
  t->visitor = visitor;
  t->context = context;
  lexitab_status status = stack_init(&t->stack, dict, ChildOrder::stored, TRAVERSE_WINDOW, fault);
  if (status == LEXITAB_OK && !visited_init(&t->visited, dict->size)) {
    status = fail(fault, LEXITAB_E_NOMEM, -1, dict->size / 4);
  }
  if (status == LEXITAB_OK) status = run(t, fault);
  stack_release(&t->stack);
  visited_release(&t->visited);
  std::free(t);
  return status;
}

extern "C" lexitab_status lexitab_node_child(const lexitab_node* node, int index, lexitab_child* child) {
  if (node == nullptr || child == nullptr || node->internal_ == nullptr || node->status != LEXITAB_OK || index < 0 ||
      index >= node->child_count) {
    return LEXITAB_E_ARGUMENT;
  }
  const auto* d = static_cast<const NodeDetail*>(node->internal_);
  std::memset(child, 0, sizeof *child);
  child->offset = child_offset(d->view, index);
  child->field_offset = child_field_offset(d->view, index);
  if (index < node->label_count) {
    const LabelSpan& label = d->labels[index];
    child->has_label = 1;
    child->label = label.bytes;
    child->label_length = static_cast<std::size_t>(label.length);
    child->label_offset = label_area_offset(d->view) + (label.bytes - d->view.labels);
    child->label_terminated = label.terminated ? 1 : 0;
  }
  return LEXITAB_OK;
}
