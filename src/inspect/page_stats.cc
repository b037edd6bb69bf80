// One traversal over every path, keeping a count of the path's nodes in
// each page.
#include "inspect/page_stats.h"

#include <algorithm>

#include "dictfile/header_info.h"
#include "inspect/article_lengths.h"
#include "inspect/check_description.h"
#include "inspect/range_reader.h"

namespace {

// Why the file cannot be simulated: it is no dictionary the lookup reads.
std::string refusal(const OpenDictionary& file) {
  if (file.too_short()) {
    return "not a lexitab dictionary: " + std::to_string(file.size()) + " bytes, shorter than the " +
           std::to_string(DICT_HEADER_SIZE) + "-byte header";
  }
  lexitab_info info;
  lexitab_get_info(file.handle(), &info);
  if (info.version_major != SUPPORTED_VERSION_MAJOR || info.version_minor != SUPPORTED_VERSION_MINOR) {
    return "unsupported version " + std::to_string(info.version_major) + "." + std::to_string(info.version_minor) +
           ": the lookup reads only 1.0";
  }
  return "";
}

class Simulation {
 public:
  Simulation(const OpenDictionary& file, std::int64_t page_size, PageStats* stats)
      : file_(file), page_size_(page_size), stats_(stats), lengths_(file.handle()),
        on_path_(static_cast<std::size_t>(file.size() / page_size) + 1, 0) {}

  void run() {
    // The article records' lengths, read with the article region when the
    // header describes it, so that every key's costs no read of its own.
    unsigned char header[DICT_HEADER_SIZE];
    HeaderInfo info;
    lexitab_fault why;
    if (lexitab_read_bytes(file_.handle(), 0, header, sizeof header, &why) != LEXITAB_OK) {
      stats_->failure.set(why);
      return;
    }
    if (decode_header_info(header, &info) == HeaderInfoProblem::none) {
      const FileRegion& region = info.regions[REGION_ARTICLES];
      if (region_in_file(file_.size(), region)) {
        lengths_.start_region(region.offset, region.length, info.article_count);
        std::int64_t at = region.offset;
        if (!read_through(file_.handle(), region.offset, region.length, &stats_->failure,
                          [&](const unsigned char* bytes, std::size_t n) {
                            lengths_.learn(at, bytes, n);
                            at += static_cast<std::int64_t>(n);
                          })) {
          return;
        }
      }
    }
    add_pages(0, 0, +1);  // the header's page
    lexitab_visitor visitor = {[](void* c, const lexitab_node* node) { return static_cast<Simulation*>(c)->enter(*node); },
                               [](void* c, const lexitab_node* node) { static_cast<Simulation*>(c)->leave(*node); },
                               nullptr};
    lexitab_status status = lexitab_traverse(file_.handle(), &visitor, this, &why);
    if (status != LEXITAB_OK && status != LEXITAB_STOPPED) stats_->failure.set(why);
    if (stats_->entries > 0) stats_->mean = static_cast<double>(total_) / static_cast<double>(stats_->entries);
  }

 private:
  // How many nodes on the current path lie (in part) in each page, and how
  // many pages that is: a node entered adds its pages, one left takes them
  // off, so each entry's count costs nothing more than its own article.
  void add_pages(std::int64_t first, std::int64_t last, int step) {
    for (std::int64_t p = first; p <= last; ++p) {
      std::uint32_t& count = on_path_[static_cast<std::size_t>(p)];
      if (step > 0) {
        if (count++ == 0) ++distinct_;
      } else if (--count == 0) {
        --distinct_;
      }
      ++stats_->work;
    }
  }

  std::int64_t first_page(const lexitab_node& node) const { return node.offset / page_size_; }
  std::int64_t last_page(const lexitab_node& node) const {
    return (static_cast<std::int64_t>(node.offset) + node.node_size - 1) / page_size_;
  }

  int enter(const lexitab_node& node) {
    if (node.status != LEXITAB_OK) {
      if (node.parent_offset < 0) {
        stats_->problem = "the root node cannot be read";
        return LEXITAB_VISIT_STOP;
      }
      return LEXITAB_VISIT_CONTINUE;
    }
    ++stats_->work;
    add_pages(first_page(node), last_page(node), +1);
    if (node.article_offset != 0) {
      ArticleProblem problem;
      std::int32_t length;
      if (!lengths_.find(node.article_offset, &problem, &length, &stats_->failure)) return LEXITAB_VISIT_STOP;
      if (problem == ArticleProblem::none) {
        std::uint64_t pages =
            distinct_ + (on_path_[static_cast<std::size_t>(node.article_offset / page_size_)] == 0 ? 1 : 0);
        ++stats_->entries;
        total_ += pages;
        stats_->max = std::max(stats_->max, pages);
        if (stats_->histogram.size() <= pages) stats_->histogram.resize(pages + 1, 0);
        ++stats_->histogram[pages];
      }
    }
    return LEXITAB_VISIT_CONTINUE;
  }

  void leave(const lexitab_node& node) { add_pages(first_page(node), last_page(node), -1); }

  const OpenDictionary& file_;
  const std::int64_t page_size_;
  PageStats* stats_;
  ArticleLengths lengths_;
  std::vector<std::uint32_t> on_path_;
  std::uint64_t distinct_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace

PageStats simulate_pages(const OpenDictionary& file, std::int64_t page_size) {
  PageStats stats;
  stats.problem = refusal(file);
  if (!stats.problem.empty()) return stats;
  Simulation(file, page_size, &stats).run();
  if (!stats.problem.empty()) {  // nothing was counted
    PageStats refused;
    refused.problem = stats.problem;
    return refused;
  }
  return stats;
}
