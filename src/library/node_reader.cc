// Node loading through a page window.
#include "library/node_reader.h"

#include <cstdlib>
#include <cstring>

void release_reader(NodeReader* reader) {
  std::free(reader->large);
  reader->large = nullptr;
}

namespace {

// The file's bytes [offset, offset + n) in memory, reading them if needed:
// from the handle's resident bytes or kept pages, from the window, by
// refilling the window from the page that holds `offset`, or into the large
// buffer. *more is how many bytes from `offset` on the same memory holds, at
// least n. REQUIRES: 0 <= offset, offset + n <= size, n <= MAX_NODE_SIZE.
const unsigned char* bytes_at(NodeReader* r, std::int64_t offset, std::int64_t n, std::int64_t* more,
                              lexitab_status* status, lexitab_fault* fault) {
  const lexitab* dict = r->dict;
  if (const unsigned char* held = resident_bytes(dict, offset, n)) {
    *more = dict->resident_size - offset;
    return held;
  }
  std::int64_t page = offset / KEPT_PAGE_SIZE;
  if (page == r->kept_page && (offset + n - 1) / KEPT_PAGE_SIZE == page) {
    std::int64_t page_end = (page + 1) * KEPT_PAGE_SIZE;
    *more = (page_end < dict->size ? page_end : dict->size) - offset;
    return r->kept_page_bytes + (offset - page * KEPT_PAGE_SIZE);
  }
  if (const unsigned char* kept = kept_bytes(dict, offset, n, status, fault)) {
    std::int64_t page_end = (page + 1) * KEPT_PAGE_SIZE;
    *more = (page_end < dict->size ? page_end : dict->size) - offset;
    r->kept_page = page;
    r->kept_page_bytes = kept - (offset - page * KEPT_PAGE_SIZE);
    return kept;
  }
  if (*status != LEXITAB_OK) return nullptr;
  *more = n;
  if (offset >= r->window_start && offset + n <= r->window_start + r->window_length) {
    *more = r->window_start + r->window_length - offset;
    return r->window + (offset - r->window_start);
  }
  if (n <= r->capacity) {
    // From the start of the page, when the node still fits; else from the node.
    std::int64_t start = offset - offset % READ_PAGE;
    if (offset + n > start + r->capacity) start = offset;
    std::int64_t length = dict->size - start < r->capacity ? dict->size - start : r->capacity;
    r->window_length = 0;
    *status = read_at(dict, start, static_cast<std::size_t>(length), r->window, fault);
    if (*status != LEXITAB_OK) return nullptr;
    r->window_start = start;
    r->window_length = length;
    *more = start + length - offset;
    return r->window + (offset - start);
  }
  if (r->large == nullptr) {
    r->large = static_cast<unsigned char*>(std::malloc(MAX_NODE_SIZE));
    if (r->large == nullptr) {
      *status = fail(fault, LEXITAB_E_NOMEM, offset, MAX_NODE_SIZE);
      return nullptr;
    }
  }
  *status = read_at(dict, offset, static_cast<std::size_t>(n), r->large, fault);
  return *status == LEXITAB_OK ? r->large : nullptr;
}

}  // namespace

lexitab_status load_node(NodeReader* reader, std::int32_t offset, NodeView* node, bool* head_read,
                         lexitab_fault* fault) {
  const std::int64_t size = reader->dict->size;
  *head_read = false;
  switch (locate_node(offset, size)) {
    case NodeProblem::offset_negative:
      return fail(fault, LEXITAB_E_NEGATIVE_OFFSET, offset, offset);
    case NodeProblem::head_past_end:
      return fail(fault, LEXITAB_E_TRUNCATED, offset, size);
    default:
      break;
  }
  lexitab_status status = LEXITAB_OK;
  std::int64_t held = 0;
  const unsigned char* head = bytes_at(reader, offset, NODE_HEAD_SIZE, &held, &status, fault);
  if (head == nullptr) return status;
  NodeProblem problem = view_node_bytes(head, offset, size, node);
  *head_read = true;
  if (problem == NodeProblem::too_small) {
    return fail(fault, LEXITAB_E_NODE_TOO_SMALL, offset, node->node_size, node->child_count);
  }
  if (problem == NodeProblem::node_past_end) return fail(fault, LEXITAB_E_TRUNCATED, offset, size);
  reader->bytes_loaded += node->node_size;
  if (held >= node->node_size) return LEXITAB_OK;  // the head's memory holds the whole node
  const unsigned char* whole = bytes_at(reader, offset, node->node_size, &held, &status, fault);
  if (whole == nullptr) return status;
  view_node_bytes(whole, offset, size, node);
  return LEXITAB_OK;
}
