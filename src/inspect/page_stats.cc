// A walk over every path, keeping a count of the path's nodes in each page.
#include "inspect/page_stats.h"

#include <algorithm>

#include "inspect/offset_marks.h"

namespace {

// Why the file cannot be simulated: it is no dictionary the lookup reads.
std::string refusal(const FileImage& file) {
  if (file.size < DICT_HEADER_SIZE) {
    return "not a lexitab dictionary: " + std::to_string(file.size) + " bytes, shorter than the " +
           std::to_string(DICT_HEADER_SIZE) + "-byte header";
  }
  DictHeader header;
  std::copy(file.data, file.data + DICT_HEADER_SIZE, header.raw);
  decode_header(&header);
  if (header.version_major != SUPPORTED_VERSION_MAJOR || header.version_minor != SUPPORTED_VERSION_MINOR) {
    return "unsupported version " + std::to_string(header.version_major) + "." +
           std::to_string(header.version_minor) + ": the lookup reads only 1.0";
  }
  NodeView root;
  if (view_node(file, header.root_offset, &root) != NodeProblem::none) return "the root node cannot be read";
  return "";
}

}  // namespace

PageStats simulate_pages(const FileImage& file, std::int64_t page_size) {
  PageStats stats;
  stats.problem = refusal(file);
  if (!stats.problem.empty()) return stats;

  // How many nodes on the current path lie (in part) in each page, and how
  // many pages that is: a node entered adds its pages, one left takes them
  // off, so each entry's count costs nothing more than its own article.
  std::vector<std::uint32_t> on_path(static_cast<std::size_t>(file.size / page_size) + 1, 0);
  std::uint64_t distinct = 0;
  auto add_pages = [&](std::int64_t first, std::int64_t last, int step) {
    for (std::int64_t p = first; p <= last; ++p) {
      std::uint32_t& count = on_path[static_cast<std::size_t>(p)];
      if (step > 0) {
        if (count++ == 0) ++distinct;
      } else if (--count == 0) {
        --distinct;
      }
      ++stats.work;
    }
  };
  add_pages(0, 0, +1);  // the header's page

  struct Frame {
    NodeView node;
    int next;
    std::int64_t first_page, last_page;
  };
  std::vector<Frame> stack;
  OffsetMarks visited;
  std::uint64_t total = 0;

  auto enter = [&](std::int32_t offset) {
    NodeView node;
    if (visited.get(offset) != OffsetMarks::NONE || view_node(file, offset, &node) != NodeProblem::none) return;
    visited.set(offset, 1);
    ++stats.work;
    Frame frame{node, 0, offset / page_size, (static_cast<std::int64_t>(offset) + node.node_size - 1) / page_size};
    add_pages(frame.first_page, frame.last_page, +1);
    const unsigned char* text;
    std::int32_t length;
    if (node.article_offset != 0 && view_article(file, node.article_offset, &text, &length) == ArticleProblem::none) {
      std::uint64_t pages = distinct + (on_path[static_cast<std::size_t>(node.article_offset / page_size)] == 0 ? 1 : 0);
      ++stats.entries;
      total += pages;
      stats.max = std::max(stats.max, pages);
      if (stats.histogram.size() <= pages) stats.histogram.resize(pages + 1, 0);
      ++stats.histogram[pages];
    }
    stack.push_back(frame);
  };

  enter(decode_i32le(file.data + HEADER_ROOT_OFFSET_AT));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.node.child_count ||
        NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * top.next >= top.node.node_size) {
      add_pages(top.first_page, top.last_page, -1);
      stack.pop_back();
      continue;
    }
    enter(child_offset(top.node, top.next++));
  }
  if (stats.entries > 0) stats.mean = static_cast<double>(total) / static_cast<double>(stats.entries);
  return stats;
}
