// Entries of the nodes a search meets.
#include "library/key_entry.h"

#include <cstdlib>

#include "library/walk.h"

lexitab_status top_entry(TreeStack* stack, lexitab_entry* entry, bool* is_key, lexitab_fault* fault) {
  const Frame* frame = stack_top(stack);
  *is_key = false;
  if (!frame->plain) {
    lexitab_walk_result walk;
    lexitab_fault walk_fault;
    auto length = static_cast<std::int32_t>(frame->path_length);
    lexitab_status status = walk_key(&stack->reader, stack->path, length, &walk, &walk_fault);
    if (status == LEXITAB_E_NOMEM) return fail(fault, status, walk_fault.offset, walk_fault.value);
    status = stack_within_budget(stack, frame->offset, fault);
    if (status != LEXITAB_OK) return status;
    if (!walk_is_exact(walk, length) || walk.node_offset != frame->offset) return LEXITAB_OK;
  }
  *entry = {frame->offset, frame->article_offset};
  *is_key = true;
  return LEXITAB_OK;
}

lexitab_status read_text_into(const lexitab* dict, const lexitab_entry& entry, char** buffer, std::size_t* capacity,
                              std::size_t* length, lexitab_fault* fault) {
  std::int32_t text_length = 0;
  lexitab_status status = article_record_length(dict, entry.article_offset, &text_length, fault);
  if (status != LEXITAB_OK) return status;
  auto need = static_cast<std::size_t>(text_length) + 1;
  if (need > *capacity) {
    void* grown = std::realloc(*buffer, need);
    if (grown == nullptr) return fail(fault, LEXITAB_E_NOMEM, entry.article_offset, text_length);
    *buffer = static_cast<char*>(grown);
    *capacity = need;
  }
  status = read_article_text(dict, entry.article_offset, text_length, *buffer, fault);
  if (status != LEXITAB_OK) return status;
  (*buffer)[text_length] = 0;
  *length = static_cast<std::size_t>(text_length);
  return LEXITAB_OK;
}
