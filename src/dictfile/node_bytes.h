// A node's fields located in bytes read from the file, and an article
// record's extent checked against the file's size. Only the C library and
// the standard C library are used here, so that readers built without the
// C++ runtime share these decoders with the tools.
#pragma once

#include <cstdint>

#include "dictfile/format.h"

enum class NodeProblem {
  none,
  offset_negative,  // the offset has its high bit set
  head_past_end,    // fewer than 7 bytes from the offset to the end
  too_small,        // node_size cannot hold the head and the child offsets
  node_past_end,    // node_size runs past the end of the file
};

struct NodeView {
  std::int32_t offset;
  std::uint16_t node_size;
  std::int32_t article_offset;
  std::uint8_t child_count;
  const unsigned char* child_offset_bytes;  // 4 * child_count bytes
  const unsigned char* labels;              // label_area bytes
  int label_area;
};

// Where a node at `offset` could lie in a file of `file_size` bytes, before
// any of it is read: offset_negative, head_past_end or none.
inline NodeProblem locate_node(std::int64_t offset, std::int64_t file_size) {
  if (offset < 0) return NodeProblem::offset_negative;
  if (offset > file_size || file_size - offset < NODE_HEAD_SIZE) return NodeProblem::head_past_end;
  return NodeProblem::none;
}

// Decodes the node whose bytes start at `bytes` (the file's bytes from
// `offset` on; at least its 7 head bytes are there) in a file of
// `file_size` bytes. REQUIRES: locate_node(offset, file_size) == none.
// The head fields are filled even when the node is malformed; the child
// offsets and labels point into `bytes` and are only there to read when
// the result is none and node_size bytes were read.
inline NodeProblem view_node_bytes(const unsigned char* bytes, std::int32_t offset, std::int64_t file_size,
                                   NodeView* node) {
  IndexNode head_only;  // only the three head fields are written
  decode_node_head(bytes, &head_only);
  node->offset = offset;
  node->node_size = head_only.node_size;
  node->article_offset = head_only.article_offset;
  node->child_count = head_only.child_count;
  node->label_area = label_area_length(node->node_size, node->child_count);
  node->child_offset_bytes = bytes + NODE_HEAD_SIZE;
  node->labels = node->child_offset_bytes + CHILD_OFFSET_SIZE * node->child_count;
  if (node->label_area < 0) return NodeProblem::too_small;
  if (file_size - offset < node->node_size) return NodeProblem::node_past_end;
  return NodeProblem::none;
}

inline std::int32_t child_offset(const NodeView& node, int i) {
  return decode_i32le(node.child_offset_bytes + CHILD_OFFSET_SIZE * i);
}

// Where child i's offset is stored in the file, for the node at
// `node_offset` or the node viewed.
inline std::int64_t child_field_offset_at(std::int64_t node_offset, int i) {
  return node_offset + NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * static_cast<std::int64_t>(i);
}
inline std::int64_t child_field_offset(const NodeView& node, int i) { return child_field_offset_at(node.offset, i); }

// Where the article_offset field of the node at `node_offset` is stored.
inline std::int64_t article_field_offset_at(std::int64_t node_offset) { return node_offset + NODE_ARTICLE_OFFSET_AT; }

// Where a node's label area starts in the file.
inline std::int64_t label_area_offset(const NodeView& node) {
  return child_field_offset(node, node.child_count);
}

// One label of a node's area, as the lookup's scan finds it.
struct LabelSpan {
  const unsigned char* bytes;
  int length;
  bool terminated;  // false: the last label ran to the end of the area
};

// Takes the label that starts `*position` bytes into the area and moves
// `*position` past it. Returns false when the area holds no more labels.
inline bool next_label(const unsigned char* labels, int label_area, int* position, LabelSpan* label) {
  if (*position >= label_area) return false;
  int start = *position;
  int p = start;
  while (p < label_area && labels[p] != 0) ++p;
  label->bytes = labels + start;
  label->length = p - start;
  label->terminated = p < label_area;
  *position = label->terminated ? p + 1 : p;
  return true;
}

enum class ArticleProblem { none, offset_negative, length_past_end, negative_length, text_past_end };

// Where an article record at `offset` (not 0) could lie, before its length
// is read: offset_negative, length_past_end or none.
inline ArticleProblem locate_article(std::int64_t offset, std::int64_t file_size) {
  if (offset < 0) return ArticleProblem::offset_negative;
  if (offset > file_size || file_size - offset < ARTICLE_LENGTH_SIZE) return ArticleProblem::length_past_end;
  return ArticleProblem::none;
}

// Whether the text of `length` bytes after the length field at `offset`
// lies inside the file. REQUIRES: locate_article(offset, file_size) == none.
inline ArticleProblem check_article_length(std::int64_t offset, std::int32_t length, std::int64_t file_size) {
  if (length < 0) return ArticleProblem::negative_length;
  if (file_size - offset - ARTICLE_LENGTH_SIZE < length) return ArticleProblem::text_past_end;
  return ArticleProblem::none;
}
