// Index nodes and article records located inside a whole-file image,
// bounds-checked against the image and never copied. The companion tools
// read files this way; the lookup reads through the stream instead.
#pragma once

#include <cstdint>
#include <vector>

#include "dictfile/format.h"

// A file's bytes: `data` holds `size` readable bytes.
struct FileImage {
  const unsigned char* data;
  std::int64_t size;
};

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

// Locates the node at `offset`. Head fields are filled whenever the head
// lies inside the file, even when the node itself is malformed.
NodeProblem view_node(const FileImage& file, std::int64_t offset, NodeView* node);

inline std::int32_t child_offset(const NodeView& node, int i) {
  return decode_i32le(node.child_offset_bytes + CHILD_OFFSET_SIZE * i);
}

// One label of a node's area, as the lookup's scan finds it.
struct LabelSpan {
  const unsigned char* bytes;
  int length;
  bool terminated;  // false: the last label ran to the end of the area
};

// The labels the area holds, in order, at most child_count of them;
// fewer when the area runs out.
std::vector<LabelSpan> node_labels(const NodeView& node);

enum class ArticleProblem { none, offset_negative, length_past_end, negative_length, text_past_end };

// Checks the article record at `offset` (not 0) and gives its text.
ArticleProblem view_article(const FileImage& file, std::int32_t offset, const unsigned char** text,
                            std::int32_t* length);
