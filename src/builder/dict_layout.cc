// Planning offsets and encoding the header and nodes of a dictionary.
#include "builder/dict_layout.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "inputs/entry.h"
#include "dictfile/format.h"

void check_fits(std::int64_t size) {
  if (size > MAX_FILE_OFFSET) {
    throw BuildError("the dictionary would need more than " + std::to_string(MAX_FILE_OFFSET) +
                     " bytes, the most a lexitab file can address");
  }
}

namespace {

// Bytes of every node, as prefix sums in preorder: node n takes
// sums[n + 1] - sums[n], and its subtree sums[end] - sums[n]. Made in one
// pass in preorder, each node adding its label and offset to its parent's
// size (the parent: the nearest node before it whose subtree it is in).
std::vector<std::uint32_t> node_size_sums(const RadixTree& tree) {
  const std::size_t count = tree.nodes.size();
  std::vector<std::uint32_t> sums(count + 1, static_cast<std::uint32_t>(node_size_for(0, 0)));
  sums[0] = 0;
  std::vector<std::uint32_t> open{0};  // the node read last and its ancestors
  for (std::uint32_t c = 1; c < count; ++c) {
    while (tree.nodes[open.back()].end <= c) open.pop_back();
    std::uint32_t parent = open.back();
    sums[parent + 1] += static_cast<std::uint32_t>(node_size_for(1, tree.nodes[c].depth - tree.nodes[parent].depth) -
                                                   node_size_for(0, 0));
    open.push_back(c);
  }
  std::int64_t total = 0;
  for (std::size_t n = 1; n <= count; ++n) {
    total += sums[n];
    check_fits(total);
    sums[n] = static_cast<std::uint32_t>(total);
  }
  return sums;
}

// A plain order: depth first (preorder: a parent, then each child's
// subtree in byte order) or breadth first (level by level from the root).
void place_in_plain_order(const RadixTree& tree, const std::vector<std::uint32_t>& sums, bool depth_first,
                          DictLayout& layout, std::int64_t& at) {
  auto place = [&](std::uint32_t n) {
    layout.node_order.push_back(n);
    layout.node_offset[n] = static_cast<std::int32_t>(at);
    at += sums[n + 1] - sums[n];
    check_fits(at);
  };
  if (depth_first) {
    for (std::uint32_t n = 0; n < tree.nodes.size(); ++n) place(n);
    return;
  }
  std::deque<std::uint32_t> pending{0};
  while (!pending.empty()) {
    std::uint32_t n = pending.front();
    pending.pop_front();
    place(n);
    for (std::uint32_t c = tree.first_child(n); tree.is_child(n, c); c = tree.next_sibling(c)) pending.push_back(c);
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
void place_by_pages(const RadixTree& tree, const std::vector<std::uint32_t>& sums, DictLayout& layout,
                    std::int64_t& at) {
  auto size_of = [&](std::uint32_t n) { return static_cast<std::int64_t>(sums[n + 1] - sums[n]); };
  auto bytes_below = [&](std::uint32_t n) { return static_cast<std::int64_t>(sums[tree.nodes[n].end] - sums[n]); };
  // The frontier: the nodes that may join the page, the one with the most
  // keys below it first (the first in file order of those with as many).
  // Most are leaves with one key, which come after all others: they wait
  // apart and are taken in node order once the others are gone. Taking
  // one then adds at most its single child, the next node, which comes
  // before every other waiting: it is taken at once.
  struct Candidate {
    std::uint32_t keys_below, node;
    bool operator<(const Candidate& o) const {
      return keys_below != o.keys_below ? keys_below < o.keys_below : node > o.node;
    }
  };
  std::vector<Candidate> frontier;
  std::vector<std::uint32_t> single;  // nodes with one key below
  std::deque<std::uint32_t> page_starts{0};
  bool first = true;  // no node is on the page yet
  // Places n on the page, or leaves it to start a page of its own when it
  // does not fit there (the page's first node always does); true if placed.
  auto place = [&](std::uint32_t n) {
    std::int64_t size = size_of(n);
    if (!first && size > PAGE_SIZE - at % PAGE_SIZE) {
      page_starts.push_back(n);
      return false;
    }
    first = false;
    layout.node_order.push_back(n);
    layout.node_offset[n] = static_cast<std::int32_t>(at);
    at += size;
    check_fits(at);
    return true;
  };
  auto add = [&](std::uint32_t n) {
    std::uint32_t keys = tree.keys_below(n);
    if (keys == 1) {
      single.push_back(n);
    } else {
      frontier.push_back({keys, n});
      std::push_heap(frontier.begin(), frontier.end());
    }
  };
  while (!page_starts.empty()) {
    std::uint32_t start = page_starts.front();
    page_starts.pop_front();
    std::int64_t room = PAGE_SIZE - at % PAGE_SIZE;
    if (size_of(start) > room || (bytes_below(start) > room && room < PAGE_SIZE / 2)) at += room;
    first = true;
    add(start);
    while (!frontier.empty()) {
      std::pop_heap(frontier.begin(), frontier.end());
      std::uint32_t n = frontier.back().node;
      frontier.pop_back();
      if (place(n)) {
        for (std::uint32_t c = tree.first_child(n); tree.is_child(n, c); c = tree.next_sibling(c)) add(c);
      }
    }
    std::sort(single.begin(), single.end());
    for (std::uint32_t n : single) {
      while (place(n) && tree.is_child(n, n + 1)) ++n;  // a chain of one key: its child next
    }
    single.clear();
  }
}

}  // namespace

DictLayout plan_layout(const RadixTree& tree, const std::vector<std::uint32_t>& record_order, std::size_t record_limit,
                       const std::function<std::uint32_t(std::uint32_t)>& record_length, std::int64_t entry_table_size,
                       NodeLayout order) {
  DictLayout layout;
  layout.node_offset.assign(tree.nodes.size(), 0);
  layout.node_order.reserve(tree.nodes.size());
  std::int64_t at = DICT_HEADER_SIZE;
  {
    std::vector<std::uint32_t> sums = node_size_sums(tree);
    switch (order) {
      case NodeLayout::pages: place_by_pages(tree, sums, layout, at); break;
      case NodeLayout::depth_first: place_in_plain_order(tree, sums, true, layout, at); break;
      case NodeLayout::breadth_first: place_in_plain_order(tree, sums, false, layout, at); break;
    }
  }
  // Each region starts where the one before ends; the node region ends
  // after the last node (a page's unused end inside it holds zeros).
  auto region = [&](FileRegionKind kind, std::int64_t start) {
    layout.regions[kind] = {static_cast<std::int32_t>(start), static_cast<std::int32_t>(at - start)};
  };
  region(REGION_NODES, DICT_HEADER_SIZE);
  std::int64_t articles = at;
  layout.record_offset.assign(record_limit, 0);
  for (std::uint32_t r : record_order) {
    layout.record_offset[r] = static_cast<std::int32_t>(at);
    at += ARTICLE_LENGTH_SIZE + static_cast<std::int64_t>(record_length(r));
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
  encode_header(header, root_offset);
}

void encode_node(const RadixTree& tree, std::uint32_t n, std::int32_t article_offset, const DictLayout& layout,
                 std::string& out) {
  std::size_t child_count = 0;
  for (std::uint32_t c = tree.first_child(n); tree.is_child(n, c); c = tree.next_sibling(c)) ++child_count;
  auto size = static_cast<std::size_t>(encoded_node_size(tree, n));
  std::size_t start = out.size();
  out.resize(start + size);
  auto* p = reinterpret_cast<unsigned char*>(out.data()) + start;
  encode_node_head(p, static_cast<std::uint16_t>(size), article_offset, static_cast<std::uint8_t>(child_count));
  unsigned char* offsets = p + NODE_HEAD_SIZE;
  unsigned char* labels = offsets + CHILD_OFFSET_SIZE * child_count;
  for (std::uint32_t c = tree.first_child(n); tree.is_child(n, c); c = tree.next_sibling(c)) {
    encode_i32le(offsets, layout.node_offset[c]);
    offsets += CHILD_OFFSET_SIZE;
    std::string_view label = tree.label(n, c);
    std::memcpy(labels, label.data(), label.size());
    labels += label.size();
    *labels++ = 0;
  }
}
