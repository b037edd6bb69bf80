// Planning offsets and encoding the header and nodes of a dictionary.
#include "builder/dict_layout.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "builder/entry.h"
#include "dictfile/format.h"

void check_fits(std::int64_t size) {
  if (size > MAX_FILE_OFFSET) {
    throw BuildError("the dictionary would need more than " + std::to_string(MAX_FILE_OFFSET) +
                     " bytes, the most a lexitab file can address");
  }
}

namespace {

// A plain order: depth first (a parent, then each child's subtree in byte
// order) or breadth first (level by level from the root).
void place_in_plain_order(const RadixTree& tree, bool depth_first, DictLayout& layout, std::int64_t& at) {
  std::deque<std::uint32_t> pending{0};
  while (!pending.empty()) {
    std::uint32_t n = depth_first ? pending.back() : pending.front();
    depth_first ? pending.pop_back() : pending.pop_front();
    layout.node_order.push_back(n);
    layout.node_offset[n] = static_cast<std::int32_t>(at);
    at += encoded_node_size(tree, tree.nodes[n]);
    check_fits(at);
    if (depth_first) {
      for (const TreeChild* c = tree.end(tree.nodes[n]); c != tree.begin(tree.nodes[n]);) pending.push_back((--c)->node);
    } else {
      for (const TreeChild* c = tree.begin(tree.nodes[n]); c != tree.end(tree.nodes[n]); ++c) pending.push_back(c->node);
    }
  }
}

// Pages of 4 KiB filled so that a lookup crosses few of them: each page
// takes a node and then, among the children of the nodes it holds, always
// the one with the most entries below it, while they fit whole; the
// children left over start pages of their own, in turn. A page with room
// left takes the next of them too, unless less than half the page is left
// and that node's subtree would not fit there: a large subtree gets a
// fresh page for its top. A node never straddles a page boundary unless it
// is larger than a page.
void place_by_pages(const RadixTree& tree, DictLayout& layout, std::int64_t& at) {
  const std::vector<TreeNode>& nodes = tree.nodes;
  std::vector<std::uint32_t> entries_below(nodes.size(), 0);
  std::vector<std::uint32_t> bytes_below(nodes.size(), 0);  // within a file of at most 2^31 - 1 bytes
  for (std::size_t n = nodes.size(); n-- > 0;) {  // children come after their parents
    entries_below[n] += nodes[n].entry >= 0 ? 1 : 0;
    bytes_below[n] += static_cast<std::uint32_t>(encoded_node_size(tree, nodes[n]));
    for (const TreeChild* c = tree.begin(nodes[n]); c != tree.end(nodes[n]); ++c) {
      entries_below[n] += entries_below[c->node];
      bytes_below[n] += bytes_below[c->node];
    }
  }
  auto lighter = [&](std::uint32_t a, std::uint32_t b) {
    return entries_below[a] != entries_below[b] ? entries_below[a] < entries_below[b] : a > b;
  };
  std::deque<std::uint32_t> page_starts{0};
  std::vector<std::uint32_t> frontier;
  while (!page_starts.empty()) {
    std::uint32_t start = page_starts.front();
    page_starts.pop_front();
    std::int64_t room = PAGE_SIZE - at % PAGE_SIZE;
    if (encoded_node_size(tree, nodes[start]) > room ||
        (static_cast<std::int64_t>(bytes_below[start]) > room && room < PAGE_SIZE / 2)) {
      at += room;
    }
    frontier.assign(1, start);
    bool first = true;
    while (!frontier.empty()) {
      std::pop_heap(frontier.begin(), frontier.end(), lighter);
      std::uint32_t n = frontier.back();
      frontier.pop_back();
      std::int64_t size = encoded_node_size(tree, nodes[n]);
      if (!first && size > PAGE_SIZE - at % PAGE_SIZE) {
        page_starts.push_back(n);
        continue;
      }
      first = false;
      layout.node_order.push_back(n);
      layout.node_offset[n] = static_cast<std::int32_t>(at);
      at += size;
      check_fits(at);
      for (const TreeChild* c = tree.begin(nodes[n]); c != tree.end(nodes[n]); ++c) {
        frontier.push_back(c->node);
        std::push_heap(frontier.begin(), frontier.end(), lighter);
      }
    }
  }
}

}  // namespace

DictLayout plan_layout(const RadixTree& tree, const std::vector<std::uint32_t>& record_lengths,
                       std::int64_t entry_table_size, NodeLayout order) {
  DictLayout layout;
  layout.node_offset.assign(tree.nodes.size(), 0);
  layout.node_order.reserve(tree.nodes.size());
  std::int64_t at = DICT_HEADER_SIZE;
  switch (order) {
    case NodeLayout::pages: place_by_pages(tree, layout, at); break;
    case NodeLayout::depth_first: place_in_plain_order(tree, true, layout, at); break;
    case NodeLayout::breadth_first: place_in_plain_order(tree, false, layout, at); break;
  }
  // Each region starts where the one before ends; the node region ends
  // after the last node (a page's unused end inside it holds zeros).
  auto region = [&](FileRegionKind kind, std::int64_t start) {
    layout.regions[kind] = {static_cast<std::int32_t>(start), static_cast<std::int32_t>(at - start)};
  };
  region(REGION_NODES, DICT_HEADER_SIZE);
  std::int64_t articles = at;
  layout.record_offset.resize(record_lengths.size());
  for (std::size_t r = 0; r < record_lengths.size(); ++r) {
    layout.record_offset[r] = static_cast<std::int32_t>(at);
    at += ARTICLE_LENGTH_SIZE + static_cast<std::int64_t>(record_lengths[r]);
    check_fits(at);
  }
  region(REGION_ARTICLES, articles);
  std::int64_t entries = at;
  at += entry_table_size;
  check_fits(at);
  region(REGION_ENTRIES, entries);
  layout.file_size = at;
  return layout;
}

void encode_dict_header(unsigned char* header, std::int32_t root_offset) {
  std::memset(header, 0, DICT_HEADER_SIZE);
  std::memcpy(header + HEADER_MAGIC_AT, HEADER_MAGIC, HEADER_MAGIC_SIZE);
  header[HEADER_VERSION_MINOR_AT] = SUPPORTED_VERSION_MINOR;
  header[HEADER_VERSION_MAJOR_AT] = SUPPORTED_VERSION_MAJOR;
  encode_i32le(header + HEADER_ROOT_OFFSET_AT, root_offset);
}

void encode_node(const RadixTree& tree, const TreeNode& node, std::int32_t article_offset, const DictLayout& layout,
                 std::vector<unsigned char>& out) {
  std::int64_t size = encoded_node_size(tree, node);
  std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(size));
  unsigned char* p = out.data() + start;
  encode_u16le(p + NODE_SIZE_AT, static_cast<std::uint16_t>(size));
  encode_i32le(p + NODE_ARTICLE_OFFSET_AT, article_offset);
  p[NODE_CHILD_COUNT_AT] = static_cast<unsigned char>(node.child_count);
  p += NODE_HEAD_SIZE;
  for (const TreeChild* c = tree.begin(node); c != tree.end(node); ++c) {
    encode_i32le(p, layout.node_offset[c->node]);
    p += CHILD_OFFSET_SIZE;
  }
  for (const TreeChild* c = tree.begin(node); c != tree.end(node); ++c) {
    std::string_view label = tree.label(*c);
    std::memcpy(p, label.data(), label.size());
    p += label.size();
    *p++ = 0;
  }
}
