// Bounds-checked views of nodes and articles inside a whole-file image.
#include "dictfile/node_view.h"

NodeProblem view_node(const FileImage& file, std::int64_t offset, NodeView* node) {
  if (offset < 0) return NodeProblem::offset_negative;
  if (offset > file.size || file.size - offset < NODE_HEAD_SIZE) return NodeProblem::head_past_end;
  const unsigned char* at = file.data + offset;
  IndexNode head_only;  // only the three head fields are written
  decode_node_head(at, &head_only);
  node->offset = static_cast<std::int32_t>(offset);
  node->node_size = head_only.node_size;
  node->article_offset = head_only.article_offset;
  node->child_count = head_only.child_count;
  node->label_area = label_area_length(node->node_size, node->child_count);
  node->child_offset_bytes = at + NODE_HEAD_SIZE;
  node->labels = node->child_offset_bytes + CHILD_OFFSET_SIZE * node->child_count;
  if (node->label_area < 0) return NodeProblem::too_small;
  if (file.size - offset < node->node_size) return NodeProblem::node_past_end;
  return NodeProblem::none;
}

std::vector<LabelSpan> node_labels(const NodeView& node) {
  std::vector<LabelSpan> labels;
  const unsigned char* p = node.labels;
  const unsigned char* end = node.labels + node.label_area;
  while (static_cast<int>(labels.size()) < node.child_count && p < end) {
    const unsigned char* start = p;
    while (p < end && *p != 0) ++p;
    labels.push_back({start, static_cast<int>(p - start), p < end});
    if (p < end) ++p;
  }
  return labels;
}

ArticleProblem view_article(const FileImage& file, std::int32_t offset, const unsigned char** text,
                            std::int32_t* length) {
  if (offset < 0) return ArticleProblem::offset_negative;
  if (offset > file.size || file.size - offset < ARTICLE_LENGTH_SIZE) return ArticleProblem::length_past_end;
  *length = decode_i32le(file.data + offset);
  if (*length < 0) return ArticleProblem::negative_length;
  if (file.size - offset - ARTICLE_LENGTH_SIZE < *length) return ArticleProblem::text_past_end;
  *text = file.data + offset + ARTICLE_LENGTH_SIZE;
  return ArticleProblem::none;
}
