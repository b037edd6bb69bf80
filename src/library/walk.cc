// The lookup's walk, exact gets and article records.
#include "library/walk.h"

#include <cstdlib>

#include "lookup/find_child.h"
#include "lookup/walk_step.h"

namespace {

// Whether label `index` of the node goes on past its first `used` bytes.
bool label_goes_on(const NodeView& node, std::int32_t index, std::int32_t used) {
  int position = 0;
  LabelSpan label{};
  for (std::int32_t i = 0; i <= index; ++i) {
    if (!next_label(node.labels, node.label_area, &position, &label)) return false;
  }
  return label.length > used;
}

// Counts a loaded node into the walk's work, as the lookup does.
bool within_budget(WalkLimits* limits, const NodeView& node, std::int64_t file_size) {
  return walk_count_node(limits, node.node_size) || walk_within_budget(limits, file_size);
}

}  // namespace

lexitab_status walk_key(NodeReader* reader, const unsigned char* key, std::int32_t key_length,
                        lexitab_walk_result* result, lexitab_fault* fault) {
  const lexitab* dict = reader->dict;
  *result = {};
  NodeView node;
  bool head_read = false;
  std::int32_t offset = dict->header.root_offset;
  result->node_offset = offset;
  lexitab_status status = load_node(reader, offset, &node, &head_read, fault);
  if (status != LEXITAB_OK) return status;
  result->node_reads = 1;
  WalkLimits limits = {0, 0};
  if (!within_budget(&limits, node, dict->size)) {
    return fail(fault, LEXITAB_E_WALK_BUDGET, offset, walk_node_byte_budget(dict->size));
  }
  while (result->matched < key_length) {
    std::int32_t rest = key_length - result->matched;
    std::int32_t matched = 0;
    std::int32_t index =
        find_label(node.labels, node.label_area, node.child_count, key + result->matched, rest, &matched);
    if (index < 0) break;
    if (!walk_take_step(&limits, matched)) return fail(fault, LEXITAB_E_EMPTY_LABELS, offset);
    result->inside_label = matched == rest && label_goes_on(node, index, matched);
    result->matched += matched;
    offset = child_offset(node, index);
    result->node_offset = offset;
    status = load_node(reader, offset, &node, &head_read, fault);
    if (status != LEXITAB_OK) return status;
    ++result->node_reads;
    if (!within_budget(&limits, node, dict->size)) {
      return fail(fault, LEXITAB_E_WALK_BUDGET, offset, walk_node_byte_budget(dict->size));
    }
  }
  result->article_offset = node.article_offset;
  return LEXITAB_OK;
}

lexitab_status article_record_length(const lexitab* dict, std::int32_t offset, std::int32_t* length,
                                     lexitab_fault* fault) {
  switch (locate_article(offset, dict->size)) {
    case ArticleProblem::offset_negative:
      return fail(fault, LEXITAB_E_NEGATIVE_OFFSET, offset, offset);
    case ArticleProblem::none:
      break;
    default:
      return fail(fault, LEXITAB_E_TRUNCATED, offset, dict->size);
  }
  unsigned char bytes[ARTICLE_LENGTH_SIZE];
  lexitab_status status = read_at(dict, offset, ARTICLE_LENGTH_SIZE, bytes, fault);
  if (status != LEXITAB_OK) return status;
  *length = decode_i32le(bytes);
  switch (check_article_length(offset, *length, dict->size)) {
    case ArticleProblem::negative_length:
      return fail(fault, LEXITAB_E_NEGATIVE_LENGTH, offset, *length);
    case ArticleProblem::none:
      return LEXITAB_OK;
    default:
      return fail(fault, LEXITAB_E_TRUNCATED, static_cast<std::int64_t>(offset) + ARTICLE_LENGTH_SIZE, dict->size,
                  *length);
  }
}

lexitab_status read_article_text(const lexitab* dict, std::int32_t offset, std::int32_t length, void* out,
                                 lexitab_fault* fault) {
  return read_at(dict, static_cast<std::int64_t>(offset) + ARTICLE_LENGTH_SIZE, static_cast<std::size_t>(length), out,
                 fault);
}

namespace {

// A walk's own window: one page on the stack.
struct WalkWindow {
  unsigned char bytes[READ_PAGE];
};

bool key_fits(const void* key, std::size_t key_length) {
  return (key != nullptr || key_length == 0) && key_length <= static_cast<std::size_t>(MAX_FILE_OFFSET);
}

}  // namespace

extern "C" lexitab_status lexitab_walk(const lexitab* dict, const void* key, std::size_t key_length,
                                       lexitab_walk_result* result, lexitab_fault* fault) {
  if (dict == nullptr || result == nullptr || !key_fits(key, key_length)) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  WalkWindow window;
  NodeReader reader = node_reader(dict, window.bytes, READ_PAGE);
  lexitab_status status = walk_key(&reader, static_cast<const unsigned char*>(key),
                                   static_cast<std::int32_t>(key_length), result, fault);
  release_reader(&reader);
  return status;
}

extern "C" lexitab_status lexitab_get(const lexitab* dict, const void* key, std::size_t key_length,
                                      lexitab_entry* entry, lexitab_fault* fault) {
  if (dict == nullptr || entry == nullptr || !key_fits(key, key_length)) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  *entry = {};
  lexitab_walk_result walk;
  lexitab_status status = lexitab_walk(dict, key, key_length, &walk, fault);
  if (status != LEXITAB_OK) return status;
  if (!walk_is_exact(walk, static_cast<std::int32_t>(key_length)) || walk.article_offset == 0) {
    return LEXITAB_NOT_FOUND;
  }
  *entry = {walk.node_offset, walk.article_offset};
  return LEXITAB_OK;
}

extern "C" lexitab_status lexitab_article_length(const lexitab* dict, std::int32_t article_offset, std::int32_t* length,
                                                 lexitab_fault* fault) {
  if (dict == nullptr || length == nullptr || article_offset == 0) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  return article_record_length(dict, article_offset, length, fault);
}

extern "C" lexitab_status lexitab_read_article(const lexitab* dict, std::int32_t article_offset, void* buffer,
                                               std::size_t capacity, std::size_t* length, lexitab_fault* fault) {
  if (dict == nullptr || length == nullptr || article_offset == 0 || (buffer == nullptr && capacity > 0)) {
    return fail(fault, LEXITAB_E_ARGUMENT, -1);
  }
  std::int32_t text_length = 0;
  lexitab_status status = article_record_length(dict, article_offset, &text_length, fault);
  if (status != LEXITAB_OK) return status;
  *length = static_cast<std::size_t>(text_length);
  if (capacity < *length) {
    return fail(fault, LEXITAB_E_SPACE, article_offset, text_length, static_cast<std::int64_t>(capacity));
  }
  return read_article_text(dict, article_offset, text_length, buffer, fault);
}

extern "C" lexitab_status lexitab_read_article_alloc(const lexitab* dict, std::int32_t article_offset, char** text,
                                                     std::size_t* length, lexitab_fault* fault) {
  if (dict == nullptr || text == nullptr || length == nullptr || article_offset == 0) {
    return fail(fault, LEXITAB_E_ARGUMENT, -1);
  }
  *text = nullptr;
  std::int32_t text_length = 0;
  lexitab_status status = article_record_length(dict, article_offset, &text_length, fault);
  if (status != LEXITAB_OK) return status;
  auto* memory = static_cast<char*>(std::malloc(static_cast<std::size_t>(text_length) + 1));
  if (memory == nullptr) return fail(fault, LEXITAB_E_NOMEM, article_offset, text_length);
  status = read_article_text(dict, article_offset, text_length, memory, fault);
  if (status != LEXITAB_OK) {
    std::free(memory);
    return status;
  }
  memory[text_length] = 0;
  *text = memory;
  *length = static_cast<std::size_t>(text_length);
  return LEXITAB_OK;
}
