// Keys within an edit distance: a walk over the tree that carries one row
// of the edit-distance table per byte of the path and leaves a subtree once
// every cell of its row is past the distance sought. With transpositions,
// a swap of two adjacent bytes is one edit (the optimal string alignment
// distance), which needs the row two bytes up as well; a row's least cell
// still bounds every row below it, so the same cut holds.
#include <cstdlib>
#include <cstring>

#include "library/key_entry.h"

namespace {

constexpr std::int64_t FUZZY_WINDOW = 4 * READ_PAGE;

constexpr int ENTRY_PENDING = 0;
constexpr int ENTRY_DONE = 1;

struct Search {
  const unsigned char* key;
  int key_length;
  int* rows;             // row p: the distances between the path's first p bytes and each prefix of the key
  std::size_t limit;
  std::size_t found;
  unsigned flags;
  bool transpositions;
  const unsigned char* path;  // the path's bytes, up to the row being made
  lexitab_key_callback callback;
  void* context;
  char* article;
  std::size_t article_capacity;
  lexitab_status first_fault;  // of a node or article passed over
  lexitab_fault first_fault_detail;
};

int* row(Search* s, std::size_t p) { return s->rows + p * static_cast<std::size_t>(s->key_length + 1); }

// Fills row p from row p - 1 for the path byte `byte`; returns its smallest cell.
int next_row(Search* s, std::size_t p, unsigned char byte) {
  const int* above = row(s, p - 1);
  int* here = row(s, p);
  here[0] = static_cast<int>(p);
  int least = here[0];
  for (int j = 1; j <= s->key_length; ++j) {
    int substitute = above[j - 1] + (s->key[j - 1] == byte ? 0 : 1);
    int remove = above[j] + 1;
    int insert = here[j - 1] + 1;
    int best = substitute < remove ? substitute : remove;
    best = best < insert ? best : insert;
    if (s->transpositions && p >= 2 && j >= 2 && s->key[j - 1] == s->path[p - 2] && s->key[j - 2] == byte) {
      int swap = row(s, p - 2)[j - 2] + 1;
      if (swap < best) best = swap;
    }
    here[j] = best;
    if (here[j] < least) least = here[j];
  }
  return least;
}

// Takes note of a fault in one node or article and goes on; returns the
// faults after which the search cannot.
lexitab_status pass_over(Search* s, lexitab_status status, const lexitab_fault* detail) {
  if (search_cannot_go_on(status)) return status;
  if (s->first_fault == LEXITAB_OK) {
    s->first_fault = status;
    s->first_fault_detail = *detail;
  }
  return LEXITAB_OK;
}

// Reports the top frame's entry when it lies at exactly `distance`.
// LEXITAB_STOPPED when the caller had enough.
lexitab_status report_entry(Search* s, TreeStack* stack, int distance, lexitab_fault* fault) {
  Frame* frame = stack_top(stack);
  frame->state = ENTRY_DONE;
  if (frame->article_offset == 0 || row(s, frame->path_length)[s->key_length] != distance) return LEXITAB_OK;
  if (!stack_path_rises(stack)) return LEXITAB_OK;
  lexitab_entry entry;
  bool is_key = false;
  lexitab_status status = top_entry(stack, &entry, &is_key, fault);
  if (status != LEXITAB_OK) return pass_over(s, status, fault);
  if (!is_key) return LEXITAB_OK;
  const char* text = nullptr;
  std::size_t text_length = 0;
  if ((s->flags & LEXITAB_CURSOR_ARTICLES) != 0) {
    status = read_text_into(stack->dict, entry, &s->article, &s->article_capacity, &text_length, fault);
    if (status != LEXITAB_OK) return pass_over(s, status, fault);
    text = s->article;
  }
  status = stack_note_given(stack, fault);
  if (status != LEXITAB_OK) return status;
  lexitab_key key = {stack->path, frame->path_length, entry, text, text_length, distance};
  if (s->callback(s->context, &key) != 0) return LEXITAB_STOPPED;
  ++s->found;
  if (s->limit > 0 && s->found >= s->limit) return LEXITAB_END;
  return LEXITAB_OK;
}

// One pass over the tree for the keys at exactly `distance`, in byte order.
lexitab_status search_at(Search* s, TreeStack* stack, int distance, lexitab_fault* fault) {
  const std::size_t deepest = static_cast<std::size_t>(s->key_length + distance);
  NodeView node;
  bool head_read = false;
  lexitab_status status = load_node(&stack->reader, stack->dict->header.root_offset, &node, &head_read, fault);
  if (status == LEXITAB_OK) status = stack_reserve_path(stack, 0, fault);
  if (status == LEXITAB_OK) status = stack_push(stack, node, 0, fault);
  if (status != LEXITAB_OK) return status;
  while (stack->depth > 0) {
    Frame* top = stack_top(stack);
    if (top->state == ENTRY_PENDING) {
      status = report_entry(s, stack, distance, fault);
      if (status != LEXITAB_OK) return status;
      continue;
    }
    Edge edge;
    status = stack_next_child(stack, &edge, fault);
    if (status == LEXITAB_END) {
      stack_pop(stack);
      continue;
    }
    if (status != LEXITAB_OK) {
      stack_pop(stack);
      status = pass_over(s, status, fault);
      if (status != LEXITAB_OK) return status;
      continue;
    }
    std::size_t from = top->path_length;
    std::size_t length = from + static_cast<std::size_t>(edge.label_length);
    if (length > deepest) continue;  // every row past the key's length plus the distance is too far
    // The label joins the path first: a transposition reads the byte before.
    status = stack_reserve_path(stack, length, fault);
    if (status != LEXITAB_OK) return status;
    std::memcpy(stack->path + from, edge.label, static_cast<std::size_t>(edge.label_length));
    s->path = reinterpret_cast<const unsigned char*>(stack->path);
    bool close_enough = true;
    for (std::size_t p = from + 1; p <= length && close_enough; ++p) {
      close_enough = next_row(s, p, edge.label[p - from - 1]) <= distance;
    }
    if (!close_enough) continue;
    status = load_node(&stack->reader, edge.offset, &node, &head_read, fault);
    if (status != LEXITAB_OK) {
      status = pass_over(s, status, fault);
      if (status != LEXITAB_OK) return status;
      continue;
    }
    status = stack_within_budget(stack, edge.offset, fault);
    if (status == LEXITAB_OK) status = stack_push(stack, node, length, fault);
    if (status != LEXITAB_OK) return status;
  }
  return LEXITAB_OK;
}

}  // namespace

extern "C" lexitab_status lexitab_fuzzy(const lexitab* dict, const void* key, std::size_t key_length,
                                        int max_distance, std::size_t limit, unsigned flags,
                                        lexitab_key_callback callback, void* context, lexitab_fault* caller_fault) {
  if (dict == nullptr || callback == nullptr || (key == nullptr && key_length > 0) ||
      key_length > LEXITAB_FUZZY_MAX_KEY || max_distance < 0 || max_distance > LEXITAB_FUZZY_MAX_DISTANCE ||
      (flags & ~(LEXITAB_CURSOR_ARTICLES | LEXITAB_FUZZY_TRANSPOSITIONS)) != 0) {
    return fail(caller_fault, LEXITAB_E_ARGUMENT, -1);
  }
  lexitab_fault own_fault;
  lexitab_fault* fault = caller_fault != nullptr ? caller_fault : &own_fault;
  Search s{};
  s.key = static_cast<const unsigned char*>(key);
  s.key_length = static_cast<int>(key_length);
  s.limit = limit;
  s.flags = flags;
  s.transpositions = (flags & LEXITAB_FUZZY_TRANSPOSITIONS) != 0;
  s.callback = callback;
  s.context = context;
  std::size_t row_count = key_length + static_cast<std::size_t>(max_distance) + 1;
  s.rows = static_cast<int*>(std::malloc(row_count * (key_length + 1) * sizeof(int)));
  if (s.rows == nullptr) return fail(fault, LEXITAB_E_NOMEM, -1);
  for (int j = 0; j <= s.key_length; ++j) row(&s, 0)[j] = j;

  lexitab_status status = LEXITAB_OK;
  for (int distance = 0; distance <= max_distance && status == LEXITAB_OK; ++distance) {
    TreeStack stack;
    status = stack_init(&stack, dict, ChildOrder::bytes, FUZZY_WINDOW, fault);
    if (status == LEXITAB_OK) status = search_at(&s, &stack, distance, fault);
    stack_release(&stack);
  }
  std::free(s.rows);
  std::free(s.article);
  if (status == LEXITAB_END) status = LEXITAB_OK;  // the limit was reached
  if (status == LEXITAB_OK && s.first_fault != LEXITAB_OK) {
    *fault = s.first_fault_detail;
    return s.first_fault;
  }
  return status;
}
