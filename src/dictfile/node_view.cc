// Bounds-checked views of nodes and articles inside a whole-file image.
#include "dictfile/node_view.h"

NodeProblem view_node(const FileImage& file, std::int64_t offset, NodeView* node) {
  NodeProblem where = locate_node(offset, file.size);
  if (where != NodeProblem::none) return where;
  return view_node_bytes(file.data + offset, static_cast<std::int32_t>(offset), file.size, node);
}

std::vector<LabelSpan> node_labels(const NodeView& node) {
  std::vector<LabelSpan> labels;
  int position = 0;
  LabelSpan label;
  while (static_cast<int>(labels.size()) < node.child_count &&
         next_label(node.labels, node.label_area, &position, &label)) {
    labels.push_back(label);
  }
  return labels;
}

ArticleProblem view_article(const FileImage& file, std::int32_t offset, const unsigned char** text,
                            std::int32_t* length) {
  ArticleProblem where = locate_article(offset, file.size);
  if (where != ArticleProblem::none) return where;
  *length = decode_i32le(file.data + offset);
  ArticleProblem problem = check_article_length(offset, *length, file.size);
  if (problem != ArticleProblem::none) return problem;
  *text = file.data + offset + ARTICLE_LENGTH_SIZE;
  return ArticleProblem::none;
}
