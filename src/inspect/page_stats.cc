// A walk over every path, keeping the pages of the nodes above.
#include "inspect/page_stats.h"

#include "inspect/offset_marks.h"

#include <algorithm>

PageStats simulate_pages(const FileImage& file, std::int64_t page_size) {
  PageStats stats;
  if (file.size < DICT_HEADER_SIZE) return stats;
  struct Frame {
    NodeView node;
    int next;
    std::size_t pages_before;  // length of `path_pages` when this node was entered
  };
  std::vector<std::int64_t> path_pages{0};  // the header's page first
  std::vector<Frame> stack;
  OffsetMarks visited;
  std::uint64_t total = 0;
  std::vector<std::int64_t> scratch;

  auto enter = [&](std::int32_t offset) {
    NodeView node;
    if (visited.get(offset) != OffsetMarks::NONE || view_node(file, offset, &node) != NodeProblem::none) return;
    visited.set(offset, 1);
    std::size_t before = path_pages.size();
    for (std::int64_t p = offset / page_size; p <= (offset + node.node_size - 1) / page_size; ++p) path_pages.push_back(p);
    const unsigned char* text;
    std::int32_t length;
    if (node.article_offset != 0 && view_article(file, node.article_offset, &text, &length) == ArticleProblem::none) {
      scratch.assign(path_pages.begin(), path_pages.end());
      scratch.push_back(node.article_offset / page_size);
      std::sort(scratch.begin(), scratch.end());
      auto pages = static_cast<std::uint64_t>(std::unique(scratch.begin(), scratch.end()) - scratch.begin());
      ++stats.entries;
      total += pages;
      stats.max = std::max(stats.max, pages);
      if (stats.histogram.size() <= pages) stats.histogram.resize(pages + 1, 0);
      ++stats.histogram[pages];
    }
    stack.push_back({node, 0, before});
  };

  enter(decode_i32le(file.data + HEADER_ROOT_OFFSET_AT));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.node.child_count ||
        NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * top.next >= top.node.node_size) {
      path_pages.resize(top.pages_before);
      stack.pop_back();
      continue;
    }
    enter(child_offset(top.node, top.next++));
  }
  if (stats.entries > 0) stats.mean = static_cast<double>(total) / static_cast<double>(stats.entries);
  return stats;
}
