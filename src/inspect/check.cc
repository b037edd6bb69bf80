// The checker: a depth-first walk over every node a lookup can reach.
#include "inspect/check.h"

#include <array>
#include <cstdio>
#include <unordered_map>

#include "inspect/offset_marks.h"
#include "lookup/walk_step.h"

namespace {

enum Mark : std::uint8_t { ON_PATH = 1, DONE = 2 };

std::string label_name(const std::vector<LabelSpan>& labels, int i) {
  const LabelSpan& l = labels[static_cast<std::size_t>(i)];
  return "label " + std::to_string(i) + " \"" + quote_bytes(l.bytes, static_cast<std::size_t>(l.length)) + "\"";
}

struct Frame {
  NodeView node;
  std::vector<LabelSpan> labels;
  std::size_t next = 0;      // next child to visit
  std::uint64_t depth;       // nodes from the root, this one included
  int first_empty = -1;      // the first empty label: the lookup never gets past it
};

// The first empty label of a node, or -1. An empty label fits every search,
// so the labels after it are never taken.
int first_empty_label(const std::vector<LabelSpan>& labels) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].length == 0) return static_cast<int>(i);
  }
  return -1;
}

class Checker {
 public:
  Checker(const FileImage& file, std::size_t max_findings) : file_(file), max_(max_findings) {}

  CheckReport run() {
    report_.summary.file_size = file_.size;
    if (file_.size < DICT_HEADER_SIZE) {
      fault(0, "header is " + std::to_string(file_.size) + " bytes, shorter than 1024");
      return std::move(report_);
    }
    DictHeader header;
    std::copy(file_.data, file_.data + DICT_HEADER_SIZE, header.raw);
    decode_header(&header);
    if (header.version_major != SUPPORTED_VERSION_MAJOR || header.version_minor != SUPPORTED_VERSION_MINOR) {
      fault(HEADER_VERSION_MINOR_AT, "version " + std::to_string(header.version_major) + "." +
                                         std::to_string(header.version_minor) + ", the lookup reads only 1.0");
    }
    described_ = trusted_description(file_, &info_);
    enter(header.root_offset, HEADER_ROOT_OFFSET_AT, "root", 1);
    walk();
    check_empty_chains();
    check_node_bytes(header.root_offset);
    if (depth_count_ > 0) report_.summary.mean_depth = static_cast<double>(depth_sum_) / depth_count_;
    ReachedTree reached{report_.summary.keys, report_.summary.records, node_outside_, article_outside_};
    report_.summary.description = check_description(
        file_, reached, [this](bool is_fault, std::int64_t offset, std::string what) { add(is_fault, offset, std::move(what)); },
        &report_.work);
    bool sound = report_.summary.description == DescriptionVerdict::sound;
    report_.summary.entries = sound ? info_.entry_count : report_.summary.keys;
    return std::move(report_);
  }

 private:
  void add(bool is_fault, std::int64_t offset, std::string what) {
    (is_fault ? report_.faults : report_.warnings)++;
    if (report_.findings.size() < max_) report_.findings.push_back({is_fault, offset, std::move(what)});
  }
  void fault(std::int64_t offset, std::string what) { add(true, offset, std::move(what)); }
  void warning(std::int64_t offset, std::string what) { add(false, offset, std::move(what)); }

  // Takes up the node at `offset`, named `who` and pointed at from `from`.
  void enter(std::int32_t offset, std::int64_t from, const std::string& who, std::uint64_t depth) {
    std::uint8_t seen = marks_.get(offset);
    if (seen != OffsetMarks::NONE) {
      if (seen == ON_PATH) {
        fault(from, who + " points back at node " + std::to_string(offset) + " on its own path: a cycle");
      } else {
        warning(from, who + " points at node " + std::to_string(offset) + ", already reached by another path");
      }
      return;
    }
    Frame frame{};
    frame.depth = depth;
    switch (view_node(file_, offset, &frame.node)) {
      case NodeProblem::none:
        break;
      case NodeProblem::offset_negative:
        fault(from, who + " offset " + std::to_string(offset) + " is negative");
        return;
      case NodeProblem::head_past_end:
        fault(from, who + " offset " + std::to_string(offset) + " is outside the file (" +
                        std::to_string(file_.size) + " bytes)");
        return;
      case NodeProblem::too_small:
        marks_.set(offset, DONE);
        fault(offset, "node_size " + std::to_string(frame.node.node_size) + " is too small for " +
                          std::to_string(frame.node.child_count) + " children");
        return;
      case NodeProblem::node_past_end:
        marks_.set(offset, DONE);
        fault(offset, "node of " + std::to_string(frame.node.node_size) + " bytes ends at " +
                          std::to_string(static_cast<std::int64_t>(offset) + frame.node.node_size) +
                          ", past the end of the file (" + std::to_string(file_.size) + " bytes)");
        return;
    }
    marks_.set(offset, ON_PATH);
    if (described_ && node_outside_ < 0 && !inside_region(info_.regions[REGION_NODES], offset, frame.node.node_size)) {
      node_outside_ = offset;
    }
    ++report_.summary.nodes;
    report_.work += 1 + frame.node.node_size;  // the node is read whole
    report_.summary.node_bytes += frame.node.node_size;
    if (offset < DICT_HEADER_SIZE) warning(from, who + " offset " + std::to_string(offset) + " lies in the header");
    check_article(frame.node, depth);
    frame.labels = node_labels(frame.node);
    frame.first_empty = first_empty_label(frame.labels);
    check_labels(frame.node, frame.labels);
    stack_.push_back(std::move(frame));
  }

  void check_article(const NodeView& node, std::uint64_t depth) {
    if (node.article_offset == 0) return;
    std::int64_t field = static_cast<std::int64_t>(node.offset) + NODE_ARTICLE_OFFSET_AT;
    std::string at = "article offset " + std::to_string(node.article_offset);
    const unsigned char* text = nullptr;
    std::int32_t length = 0;
    switch (view_article(file_, node.article_offset, &text, &length)) {
      case ArticleProblem::none:
        break;
      case ArticleProblem::offset_negative:
        fault(field, at + " is negative");
        return;
      case ArticleProblem::length_past_end:
        fault(field, at + " is outside the file (" + std::to_string(file_.size) + " bytes)");
        return;
      case ArticleProblem::negative_length:
        fault(node.article_offset, "article_length " + std::to_string(length) + " is negative");
        return;
      case ArticleProblem::text_past_end:
        fault(node.article_offset, "article of " + std::to_string(length) + " bytes runs past the end of the file (" +
                                       std::to_string(file_.size) + " bytes)");
        return;
    }
    if (node.article_offset < DICT_HEADER_SIZE) warning(field, at + " lies in the header");
    ++report_.summary.keys;
    if (records_.get(node.article_offset) == OffsetMarks::NONE) {  // a record several keys share counts once
      records_.set(node.article_offset, DONE);
      ++report_.summary.records;
      report_.summary.article_bytes += ARTICLE_LENGTH_SIZE + static_cast<std::uint64_t>(length);
      if (described_ && article_outside_ < 0 &&
          !inside_region(info_.regions[REGION_ARTICLES], node.article_offset, ARTICLE_LENGTH_SIZE + std::int64_t{length})) {
        article_outside_ = node.article_offset;
      }
    }
    depth_sum_ += depth;
    ++depth_count_;
    if (depth > report_.summary.max_depth) report_.summary.max_depth = depth;
  }

  void check_labels(const NodeView& node, const std::vector<LabelSpan>& labels) {
    std::int64_t area = static_cast<std::int64_t>(node.offset) + NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * node.child_count;
    int used = 0;
    for (const auto& l : labels) used += l.length + (l.terminated ? 1 : 0);
    report_.summary.label_bytes += static_cast<std::uint64_t>(used);
    if (static_cast<int>(labels.size()) < node.child_count) {
      fault(area, std::to_string(labels.size()) + " labels for " + std::to_string(node.child_count) + " children");
    }
    if (!labels.empty() && !labels.back().terminated) fault(area + used, "last label has no terminating NUL");
    if (used < node.label_area) {
      warning(area + used, std::to_string(node.label_area - used) + " bytes after the labels");
    }

    // Labels with the same first byte: a later one that an earlier one
    // covers (one a beginning of the other) never gets its own entry, since
    // the first label that fits wins; others are merely ambiguous.
    std::array<std::vector<int>, 256> by_first;
    std::int64_t label_at = area;
    bool after_empty = false;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const LabelSpan& l = labels[i];
      if (l.length == 0) {
        if (!after_empty) warning(label_at, label_name(labels, static_cast<int>(i)) + " is empty: it fits every search first, and no later label is reached");
        after_empty = true;
      } else {
        const std::vector<int>& same_first = by_first[l.bytes[0]];
        int covering = -1;
        for (int j : same_first) {
          const LabelSpan& e = labels[static_cast<std::size_t>(j)];
          int common = std::min(e.length, l.length);
          report_.work += 1 + static_cast<std::uint64_t>(common);
          if (std::equal(e.bytes, e.bytes + common, l.bytes)) {
            covering = j;
            break;
          }
        }
        if (covering >= 0) {
          warning(label_at, label_name(labels, static_cast<int>(i)) + " is unreachable: " + label_name(labels, covering) + " fits first");
        } else if (!same_first.empty()) {
          warning(label_at, label_name(labels, static_cast<int>(i)) + " is ambiguous: it starts with the same byte as " + label_name(labels, same_first[0]));
        }
        by_first[l.bytes[0]].push_back(static_cast<int>(i));
      }
      label_at += l.length + 1;
    }
  }

  void walk() {
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next >= top.labels.size()) {
        marks_.set(top.node.offset, DONE);
        stack_.pop_back();
        continue;
      }
      std::size_t i = top.next++;
      ++report_.work;
      std::int64_t from = static_cast<std::int64_t>(top.node.offset) + NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * static_cast<std::int64_t>(i);
      std::int32_t child = child_offset(top.node, static_cast<int>(i));
      if (static_cast<int>(i) == top.first_empty) empty_edges_[top.node.offset].push_back(child);
      std::uint64_t depth = top.depth + 1;
      enter(child, from, "child " + std::to_string(i) + " of node " + std::to_string(top.node.offset), depth);
    }
  }

  // A lookup takes at most EMPTY_STEP_LIMIT empty labels in a row. The
  // longest chain of empty labels from any node a lookup reaches, found
  // over the edges of first empty labels alone (their cycles are faults
  // already), tells whether some lookup could take more.
  void check_empty_chains() {
    std::unordered_map<std::int32_t, std::uint64_t> longest;
    std::int32_t worst_node = 0;
    std::uint64_t worst = 0;
    for (const auto& start : empty_edges_) {
      std::vector<std::pair<std::int32_t, std::size_t>> stack{{start.first, 0}};
      std::unordered_map<std::int32_t, bool> on_stack{{start.first, true}};
      if (longest.count(start.first)) continue;
      while (!stack.empty()) {
        auto& [node, next] = stack.back();
        auto edges = empty_edges_.find(node);
        if (edges != empty_edges_.end() && next < edges->second.size()) {
          std::int32_t child = edges->second[next++];
          if (!longest.count(child) && !on_stack[child]) {
            on_stack[child] = true;
            stack.push_back({child, 0});
          }
          continue;
        }
        std::uint64_t best = 0;
        if (edges != empty_edges_.end()) {
          for (std::int32_t child : edges->second) {
            auto known = longest.find(child);
            if (known != longest.end()) best = std::max(best, known->second + 1);
          }
        }
        longest[node] = best;
        report_.work += 1 + (edges != empty_edges_.end() ? edges->second.size() : 0);
        if (best > worst) {
          worst = best;
          worst_node = node;
        }
        on_stack[node] = false;
        stack.pop_back();
      }
    }
    if (worst > static_cast<std::uint64_t>(EMPTY_STEP_LIMIT)) {
      // The walk above also follows labels no lookup takes; a chain counts
      // only from a node a lookup can reach.
      OffsetMarks reachable = reachable_by_lookups();
      worst = 0;
      for (const auto& [node, length] : longest) {
        if (length > worst && reachable.get(node) != OffsetMarks::NONE) {
          worst = length;
          worst_node = node;
        }
      }
    }
    if (worst > static_cast<std::uint64_t>(EMPTY_STEP_LIMIT)) {
      fault(worst_node, "a chain of " + std::to_string(worst) + " empty labels starts here: a lookup gives up after " +
                            std::to_string(EMPTY_STEP_LIMIT));
    }
  }

  // A lookup stops once the nodes it has loaded add up to more than the
  // file's size plus a slack. Along one path, nodes that neither overlap nor
  // repeat add up to less than the file; so only when all the nodes reached
  // together pass that budget can some path, and then the heaviest path over
  // the labels a lookup can take is found, by a walk that remembers each
  // node's heaviest way down.
  void check_node_bytes(std::int32_t root) {
    const long long budget = walk_node_byte_budget(file_.size);
    if (static_cast<long long>(report_.summary.node_bytes) <= budget) return;
    const std::uint64_t kPast = static_cast<std::uint64_t>(budget) + 1;  // enough to know the budget is passed
    std::unordered_map<std::int32_t, std::uint64_t> heaviest;  // node bytes from a node down, at most kPast
    struct Down {
      std::int32_t offset;
      NodeView node;
      std::size_t takeable;  // labels up to and including the first empty one
      std::size_t next = 0;
      std::uint64_t below = 0;
    };
    std::vector<Down> stack;
    std::unordered_map<std::int32_t, bool> on_path;  // a cycle is a fault already: its way back counts nothing
    // Goes down into the node at `offset`, or takes what is known of it.
    auto reach = [&](std::int32_t offset) -> std::uint64_t {
      auto known = heaviest.find(offset);
      if (known != heaviest.end()) return known->second;
      Down d{offset, {}, 0};
      if (on_path[offset] || view_node(file_, offset, &d.node) != NodeProblem::none) return 0;
      std::vector<LabelSpan> labels = node_labels(d.node);
      int first_empty = first_empty_label(labels);
      d.takeable = first_empty < 0 ? labels.size() : static_cast<std::size_t>(first_empty) + 1;
      report_.work += 1 + d.node.node_size;
      on_path[offset] = true;
      stack.push_back(d);
      return 0;
    };
    reach(root);
    while (!stack.empty()) {
      std::size_t at = stack.size() - 1;
      Down& top = stack[at];
      if (top.next < top.takeable) {
        ++report_.work;
        std::uint64_t below = reach(child_offset(top.node, static_cast<int>(top.next++)));  // may grow the stack
        stack[at].below = std::max(stack[at].below, below);
        continue;
      }
      std::uint64_t total = std::min<std::uint64_t>(kPast, top.node.node_size + top.below);
      heaviest[top.offset] = total;
      on_path[top.offset] = false;
      stack.pop_back();
      if (!stack.empty()) stack.back().below = std::max(stack.back().below, total);
    }
    auto worst = heaviest.find(root);
    if (worst != heaviest.end() && worst->second > static_cast<std::uint64_t>(budget)) {
      fault(root, "a path from the root loads more than " + std::to_string(budget) +
                      " node bytes (overlapping or shared nodes): a lookup along it gives up");
    }
  }

  // The nodes a lookup can reach: from the root, over every label up to and
  // including a node's first empty one.
  OffsetMarks reachable_by_lookups() {
    OffsetMarks reached;
    std::vector<std::int32_t> todo;
    auto reach = [&](std::int32_t offset) {
      if (reached.get(offset) != OffsetMarks::NONE) return;
      reached.set(offset, 1);
      todo.push_back(offset);
    };
    DictHeader header;
    std::copy(file_.data, file_.data + DICT_HEADER_SIZE, header.raw);
    decode_header(&header);
    reach(header.root_offset);
    while (!todo.empty()) {
      NodeView node;
      std::int32_t offset = todo.back();
      todo.pop_back();
      if (view_node(file_, offset, &node) != NodeProblem::none) continue;
      std::vector<LabelSpan> labels = node_labels(node);
      report_.work += 1 + node.node_size;
      int first_empty = first_empty_label(labels);
      std::size_t takeable = first_empty < 0 ? labels.size() : static_cast<std::size_t>(first_empty) + 1;
      for (std::size_t i = 0; i < takeable; ++i) reach(child_offset(node, static_cast<int>(i)));
    }
    return reached;
  }

  std::unordered_map<std::int32_t, std::vector<std::int32_t>> empty_edges_;
  const FileImage& file_;
  std::size_t max_;
  CheckReport report_;
  OffsetMarks marks_;
  OffsetMarks records_;  // article records counted
  bool described_ = false;
  HeaderInfo info_{};
  std::int64_t node_outside_ = -1;
  std::int64_t article_outside_ = -1;
  std::vector<Frame> stack_;
  std::uint64_t depth_sum_ = 0;
  std::uint64_t depth_count_ = 0;
};

}  // namespace

CheckReport check_dictionary(const FileImage& file, std::size_t max_findings) {
  return Checker(file, max_findings).run();
}

std::string quote_bytes(const unsigned char* bytes, std::size_t length, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < length && i < limit; ++i) {
    unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (length > limit) out += "...";
  return out;
}
