// Prefix cursors: the keys below a prefix in byte order, one per call.
#include <cstdlib>
#include <cstring>

#include "library/key_entry.h"

struct lexitab_cursor {
  TreeStack stack;
  unsigned char* prefix;
  std::size_t prefix_length;
  unsigned char* after;   // null: from the first key
  std::size_t after_length;
  std::size_t limit;      // 0: none
  std::size_t yielded;
  unsigned flags;
  char* article;
  std::size_t article_capacity;
  lexitab_status stuck;   // a fault after which every call returns it
  lexitab_fault stuck_fault;
};

namespace {

// Window of a cursor: four pages, so that a small subtree costs one read.
constexpr std::int64_t CURSOR_WINDOW = 4 * READ_PAGE;

// Entry states of a frame.
constexpr int ENTRY_PENDING = 0;
constexpr int ENTRY_DONE = 1;

unsigned char* copy_bytes(const void* bytes, std::size_t length) {
  auto* copy = static_cast<unsigned char*>(std::malloc(length > 0 ? length : 1));
  if (copy != nullptr && length > 0) std::memcpy(copy, bytes, length);
  return copy;
}

// Whether the path of `length` bytes may lead to keys this cursor gives:
// it agrees with the prefix as far as both go, and it is not wholly before
// `after`.
bool path_may_lead(const lexitab_cursor* c, std::size_t from, std::size_t length) {
  const unsigned char* path = c->stack.path;
  std::size_t upto = length < c->prefix_length ? length : c->prefix_length;
  if (from < upto && std::memcmp(path + from, c->prefix + from, upto - from) != 0) return false;
  if (c->after == nullptr) return true;
  bool begins_after = length <= c->after_length && std::memcmp(path, c->after, length) == 0;
  return begins_after || compare_bytes(path, length, c->after, c->after_length) > 0;
}

lexitab_status stick(lexitab_cursor* c, lexitab_status status, const lexitab_fault* fault) {
  c->stuck_fault = *fault;
  c->stuck = status;
  return status;
}

lexitab_status push_root(lexitab_cursor* c, lexitab_fault* fault) {
  NodeView node;
  bool head_read = false;
  lexitab_status status = load_node(&c->stack.reader, c->stack.dict->header.root_offset, &node, &head_read, fault);
  if (status != LEXITAB_OK) return status;
  status = stack_reserve_path(&c->stack, 0, fault);
  if (status != LEXITAB_OK) return status;
  return stack_push(&c->stack, node, 0, fault);
}

// The top frame's own entry, if it is one this cursor gives.
lexitab_status take_entry(lexitab_cursor* c, lexitab_key* key, bool* given, lexitab_fault* fault) {
  Frame* frame = stack_top(&c->stack);
  frame->state = ENTRY_DONE;
  *given = false;
  if (frame->article_offset == 0 || frame->path_length < c->prefix_length) return LEXITAB_OK;
  if (c->after != nullptr && compare_bytes(c->stack.path, frame->path_length, c->after, c->after_length) <= 0) {
    return LEXITAB_OK;
  }
  if (!stack_path_rises(&c->stack)) return LEXITAB_OK;
  lexitab_entry entry;
  bool is_key = false;
  lexitab_status status = top_entry(&c->stack, &entry, &is_key, fault);
  if (status != LEXITAB_OK || !is_key) return status;
  const char* text = nullptr;
  std::size_t text_length = 0;
  if ((c->flags & LEXITAB_CURSOR_ARTICLES) != 0) {
    status = read_text_into(c->stack.dict, entry, &c->article, &c->article_capacity, &text_length, fault);
    if (status != LEXITAB_OK) return status;
    text = c->article;
  }
  status = stack_note_given(&c->stack, fault);
  if (status != LEXITAB_OK) return status;
  *key = {c->stack.path, frame->path_length, entry, text, text_length, 0};
  *given = true;
  return LEXITAB_OK;
}

// Goes below the top frame to its next child that may lead to keys.
lexitab_status descend(lexitab_cursor* c, bool* moved, lexitab_fault* fault) {
  TreeStack* stack = &c->stack;
  *moved = false;
  Edge edge;
  lexitab_status status = stack_next_child(stack, &edge, fault);
  if (status == LEXITAB_END) {
    stack_pop(stack);
    *moved = true;
    return LEXITAB_OK;
  }
  if (status != LEXITAB_OK) {
    if (!search_cannot_go_on(status)) stack_pop(stack);  // the node is lost: go on past it
    return status;
  }
  std::size_t from = stack_top(stack)->path_length;
  std::size_t length = from + static_cast<std::size_t>(edge.label_length);
  if (length > static_cast<std::size_t>(MAX_FILE_OFFSET)) {
    return fail(fault, LEXITAB_E_WALK_BUDGET, edge.offset, stack->work_budget);
  }
  status = stack_reserve_path(stack, length, fault);
  if (status != LEXITAB_OK) return status;
  std::memcpy(stack->path + from, edge.label, static_cast<std::size_t>(edge.label_length));
  if (!path_may_lead(c, from, length)) return LEXITAB_OK;
  NodeView node;
  bool head_read = false;
  status = load_node(&stack->reader, edge.offset, &node, &head_read, fault);
  if (status != LEXITAB_OK) return status;
  status = stack_within_budget(stack, edge.offset, fault);
  if (status != LEXITAB_OK) return status;
  status = stack_push(stack, node, length, fault);
  *moved = status == LEXITAB_OK;
  return status;
}

}  // namespace

extern "C" lexitab_status lexitab_cursor_open(const lexitab* dict, const void* prefix, std::size_t prefix_length,
                                              const void* after, std::size_t after_length, std::size_t limit,
                                              unsigned flags, lexitab_cursor** out, lexitab_fault* fault) {
  if (out == nullptr) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  *out = nullptr;
  if (dict == nullptr || (prefix == nullptr && prefix_length > 0) || (flags & ~LEXITAB_CURSOR_ARTICLES) != 0) {
    return fail(fault, LEXITAB_E_ARGUMENT, -1);
  }
  auto* c = static_cast<lexitab_cursor*>(std::calloc(1, sizeof(lexitab_cursor)));
  if (c == nullptr) return fail(fault, LEXITAB_E_NOMEM, -1);
  c->prefix = copy_bytes(prefix, prefix_length);
  c->prefix_length = prefix_length;
  c->after_length = after_length;
  c->limit = limit;
  c->flags = flags;
  bool copied = c->prefix != nullptr;
  if (after != nullptr) {
    c->after = copy_bytes(after, after_length);
    copied = copied && c->after != nullptr;
  }
  lexitab_status status = copied ? stack_init(&c->stack, dict, ChildOrder::bytes, CURSOR_WINDOW, fault)
                                 : fail(fault, LEXITAB_E_NOMEM, -1);
  if (status == LEXITAB_OK) status = push_root(c, fault);
  if (status != LEXITAB_OK) {
    lexitab_cursor_close(c);
    return status;
  }
  *out = c;
  return LEXITAB_OK;
}

extern "C" lexitab_status lexitab_cursor_next(lexitab_cursor* c, lexitab_key* key, lexitab_fault* caller_fault) {
  if (c == nullptr || key == nullptr) return fail(caller_fault, LEXITAB_E_ARGUMENT, -1);
  lexitab_fault own_fault;
  lexitab_fault* fault = caller_fault != nullptr ? caller_fault : &own_fault;
  if (c->stuck != LEXITAB_OK) {
    if (fault != nullptr) *fault = c->stuck_fault;
    return c->stuck;
  }
  if (c->limit > 0 && c->yielded >= c->limit) return LEXITAB_END;
  while (c->stack.depth > 0) {
    lexitab_status status;
    if (stack_top(&c->stack)->state == ENTRY_PENDING) {
      bool given = false;
      status = take_entry(c, key, &given, fault);
      if (status == LEXITAB_OK && given) {
        ++c->yielded;
        return LEXITAB_OK;
      }
    } else {
      bool moved = false;
      status = descend(c, &moved, fault);
    }
    if (status == LEXITAB_OK) continue;
    return search_cannot_go_on(status) ? stick(c, status, fault) : status;
  }
  return LEXITAB_END;
}

extern "C" void lexitab_cursor_close(lexitab_cursor* c) {
  if (c == nullptr) return;
  stack_release(&c->stack);
  std::free(c->prefix);
  std::free(c->after);
  std::free(c->article);
  std::free(c);
}
