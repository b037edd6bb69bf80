// Planning offsets and encoding the header and nodes of a dictionary.
#include "builder/dict_layout.h"

#include <cstring>

#include "builder/entry.h"
#include "dictfile/format.h"

namespace {

void check_fits(std::int64_t size) {
  if (size > MAX_FILE_OFFSET) {
    throw BuildError("the dictionary would need more than " + std::to_string(MAX_FILE_OFFSET) +
                     " bytes, the most a lexitab file can address");
  }
}

}  // namespace

DictLayout plan_layout(const std::vector<TreeNode>& nodes, const std::vector<std::int64_t>& article_lengths) {
  DictLayout layout;
  layout.node_offset.assign(nodes.size(), 0);
  layout.node_order.reserve(nodes.size());
  std::vector<std::uint32_t> stack{0};
  std::int64_t at = DICT_HEADER_SIZE;
  while (!stack.empty()) {
    std::uint32_t n = stack.back();
    stack.pop_back();
    layout.node_order.push_back(n);
    layout.node_offset[n] = static_cast<std::int32_t>(at);
    at += encoded_node_size(nodes[n]);
    check_fits(at);
    const auto& children = nodes[n].children;
    for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back(c->node);
  }
  layout.article_offset.reserve(article_lengths.size());
  for (std::int64_t length : article_lengths) {
    layout.article_offset.push_back(static_cast<std::int32_t>(at));
    at += ARTICLE_LENGTH_SIZE + length;
    check_fits(at);
  }
  layout.file_size = at;
  return layout;
}

void encode_dict_header(unsigned char* header, std::int32_t root_offset) {
  std::memset(header, 0, DICT_HEADER_SIZE);
  std::memcpy(header, "lexitab", 8);
  header[HEADER_VERSION_MINOR_AT] = SUPPORTED_VERSION_MINOR;
  header[HEADER_VERSION_MAJOR_AT] = SUPPORTED_VERSION_MAJOR;
  encode_i32le(header + HEADER_ROOT_OFFSET_AT, root_offset);
}

void encode_node(const TreeNode& node, std::int32_t article_offset, const DictLayout& layout,
                 std::vector<unsigned char>& out) {
  std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(encoded_node_size(node)));
  unsigned char* p = out.data() + start;
  encode_u16le(p + NODE_SIZE_AT, static_cast<std::uint16_t>(encoded_node_size(node)));
  encode_i32le(p + NODE_ARTICLE_OFFSET_AT, article_offset);
  p[NODE_CHILD_COUNT_AT] = static_cast<unsigned char>(node.children.size());
  p += NODE_HEAD_SIZE;
  for (const auto& c : node.children) {
    encode_i32le(p, layout.node_offset[c.node]);
    p += CHILD_OFFSET_SIZE;
  }
  for (const auto& c : node.children) {
    std::memcpy(p, c.label.data(), c.label.size());
    p += c.label.size();
    *p++ = 0;
  }
}
