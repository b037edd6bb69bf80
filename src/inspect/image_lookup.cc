// The lookup's walk over a file image.
#include "inspect/image_lookup.h"

#include "lookup/find_child.h"
#include "lookup/walk_step.h"

ImageWalk walk_image(const FileImage& file, std::string_view key) {
  ImageWalk walk{WalkEnd::read_fails};
  if (file.size < DICT_HEADER_SIZE) return walk;
  DictHeader header;
  std::copy(file.data, file.data + DICT_HEADER_SIZE, header.raw);
  decode_header(&header);
  if (header.version_minor != SUPPORTED_VERSION_MINOR || header.version_major != SUPPORTED_VERSION_MAJOR) {
    walk.end = WalkEnd::bad_version;
    return walk;
  }
  NodeView node;
  std::int32_t offset = header.root_offset;
  if (view_node(file, offset, &node) != NodeProblem::none) return walk;
  walk.node_reads = 1;
  WalkLimits limits = {0, 0};
  auto over_budget = [&] {
    return !walk_count_node(&limits, node.node_size) && !walk_within_budget(&limits, file.size);
  };
  if (over_budget()) {
    walk.end = WalkEnd::walk_bound;
    return walk;
  }
  auto key_length = static_cast<std::int32_t>(key.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  while (walk.matched_total < key_length) {
    std::int32_t matched = 0;
    std::int32_t index = find_label(node.labels, node.label_area, node.child_count, bytes + walk.matched_total,
                                    key_length - walk.matched_total, &matched);
    if (index < 0) break;
    if (!walk_take_step(&limits, matched)) {
      walk.end = WalkEnd::walk_bound;
      return walk;
    }
    walk.matched_total += matched;
    offset = child_offset(node, index);
    if (view_node(file, offset, &node) != NodeProblem::none) return walk;
    ++walk.node_reads;
    if (over_budget()) {
      walk.end = WalkEnd::walk_bound;
      return walk;
    }
  }
  walk.end = WalkEnd::reached;
  walk.node_offset = offset;
  walk.article_offset = node.article_offset;
  return walk;
}
