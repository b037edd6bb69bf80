// The checker: one traversal, through the library, of every node a lookup
// can reach, then the header's description.
#include "inspect/check.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "inspect/offset_marks.h"
#include "lookup/walk_step.h"

namespace {

// The labels of a node as the traversal gives them.
struct NodeLabels {
  LabelSpan spans[MAX_CHILD_COUNT];
  int count = 0;
};

void take_labels(const lexitab_node* node, NodeLabels* labels) {
  labels->count = 0;
  lexitab_child child;
  for (int i = 0; i < node->label_count; ++i) {
    if (lexitab_node_child(node, i, &child) != LEXITAB_OK || !child.has_label) break;
    labels->spans[labels->count++] = {child.label, static_cast<int>(child.label_length), child.label_terminated != 0};
  }
}

// The first empty label of a node, or -1. An empty label fits every search,
// so the labels after it are never taken.
int first_empty_label(const NodeLabels& labels) {
  for (int i = 0; i < labels.count; ++i) {
    if (labels.spans[i].length == 0) return i;
  }
  return -1;
}

std::string label_name(const NodeLabels& labels, int i) {
  const LabelSpan& l = labels.spans[i];
  return "label " + std::to_string(i) + " \"" + quote_bytes(l.bytes, static_cast<std::size_t>(l.length)) + "\"";
}

// What the extra passes over the tree need of a readable node: its size and
// the children a lookup can take (every label up to the first empty one).
struct TakeableNode {
  std::uint16_t node_size;
  std::vector<std::int32_t> takeable;
};

class Checker {
 public:
  Checker(const OpenDictionary& file, std::size_t max_findings)
      : file_(file), dict_(file.handle()), max_(max_findings), lengths_(file.handle()) {}

  CheckReport run() {
    report_.summary.file_size = file_.size();
    if (file_.too_short()) {
      fault(0, "header is " + std::to_string(file_.size()) + " bytes, shorter than 1024");
      return std::move(report_);
    }
    lexitab_fault read_fault;
    if (lexitab_read_bytes(dict_, 0, header_.raw, DICT_HEADER_SIZE, &read_fault) != LEXITAB_OK) {
      report_.failure.set(read_fault);
      return std::move(report_);
    }
    decode_header(&header_);
    if (header_.version_major != SUPPORTED_VERSION_MAJOR || header_.version_minor != SUPPORTED_VERSION_MINOR) {
      fault(HEADER_VERSION_MINOR_AT, "version " + std::to_string(header_.version_major) + "." +
                                         std::to_string(header_.version_minor) + ", the lookup reads only 1.0");
    }
    described_ = decode_header_info(header_.raw, &info_) == HeaderInfoProblem::none;
    if (described_ && !read_regions(dict_, info_, &sums_, &lengths_, &report_.failure)) return std::move(report_);
    if (!walk()) return std::move(report_);
    if (!check_empty_chains() || !check_node_bytes()) return std::move(report_);
    if (depth_count_ > 0) report_.summary.mean_depth = static_cast<double>(depth_sum_) / depth_count_;
    ReachedTree reached{report_.summary.keys, report_.summary.records, node_outside_, article_outside_};
    report_.summary.description = check_description(
        dict_, header_.raw, file_.size(), sums_, lengths_, reached,
        [this](bool is_fault, std::int64_t offset, std::string what) { add(is_fault, offset, std::move(what)); },
        &report_.work, &report_.failure);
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

  // Whether the traversal's end is one of the file's: a read that failed,
  // or a callback that stopped for one, is recorded and ends the check.
  bool traversal_ended(lexitab_status status, const lexitab_fault& why) {
    if (status == LEXITAB_OK) return true;
    if (status != LEXITAB_STOPPED) report_.failure.set(why);
    return false;
  }

  bool walk() {
    lexitab_visitor visitor = {
        [](void* c, const lexitab_node* node) { return static_cast<Checker*>(c)->enter(node); }, nullptr,
        [](void* c, const lexitab_node* parent, int index, std::int32_t offset, int on_path) {
          return static_cast<Checker*>(c)->again(parent, index, offset, on_path);
        }};
    lexitab_fault why;
    return traversal_ended(lexitab_traverse(dict_, &visitor, this, &why), why);
  }

  // Who points at a node, and where that pointer is stored.
  static std::string who(std::int32_t parent, int index) {
    return parent < 0 ? "root" : "child " + std::to_string(index) + " of node " + std::to_string(parent);
  }
  static std::int64_t from(std::int32_t parent, int index) {
    return parent < 0 ? HEADER_ROOT_OFFSET_AT : child_field_offset_at(parent, index);
  }

  int enter(const lexitab_node* node) {
    std::int32_t offset = node->offset;
    if (node->parent_offset >= 0) ++report_.work;  // the edge that led here
    auto name = [node] { return who(node->parent_offset, node->child_index); };
    std::int64_t field = from(node->parent_offset, node->child_index);
    switch (node->status) {
      case LEXITAB_OK:
        break;
      case LEXITAB_E_NEGATIVE_OFFSET:
        fault(field, name() + " offset " + std::to_string(offset) + " is negative");
        return LEXITAB_VISIT_CONTINUE;
      case LEXITAB_E_NODE_TOO_SMALL:
        fault(offset, "node_size " + std::to_string(node->node_size) + " is too small for " +
                          std::to_string(node->child_count) + " children");
        return LEXITAB_VISIT_CONTINUE;
      default:  // the head, or the node, runs past the end of the file
        if (!node->head_read) {
          fault(field, name() + " offset " + std::to_string(offset) + " is outside the file (" +
                           std::to_string(file_.size()) + " bytes)");
        } else {
          fault(offset, "node of " + std::to_string(node->node_size) + " bytes ends at " +
                            std::to_string(static_cast<std::int64_t>(offset) + node->node_size) +
                            ", past the end of the file (" + std::to_string(file_.size()) + " bytes)");
        }
        return LEXITAB_VISIT_CONTINUE;
    }
    if (described_ && node_outside_ < 0 && !inside_region(info_.regions[REGION_NODES], offset, node->node_size)) {
      node_outside_ = offset;
    }
    ++report_.summary.nodes;
    report_.work += 1 + node->node_size;  // the node is read whole
    report_.summary.node_bytes += node->node_size;
    if (offset < DICT_HEADER_SIZE) warning(field, name() + " offset " + std::to_string(offset) + " lies in the header");
    if (!check_article(*node)) return LEXITAB_VISIT_STOP;
    take_labels(node, &labels_);
    int first_empty = first_empty_label(labels_);
    if (first_empty >= 0) {
      lexitab_child child;
      lexitab_node_child(node, first_empty, &child);
      empty_edges_[offset].push_back(child.offset);
    }
    check_labels(*node);
    return LEXITAB_VISIT_CONTINUE;
  }

  int again(const lexitab_node* parent, int index, std::int32_t offset, int on_path) {
    ++report_.work;
    std::string name = who(parent->offset, index);
    std::int64_t field = from(parent->offset, index);
    if (on_path) {
      fault(field, name + " points back at node " + std::to_string(offset) + " on its own path: a cycle");
    } else {
      warning(field, name + " points at node " + std::to_string(offset) + ", already reached by another path");
    }
    return LEXITAB_VISIT_CONTINUE;
  }

  // False when the article's record could not be read.
  bool check_article(const lexitab_node& node) {
    if (node.article_offset == 0) return true;
    std::int64_t field = article_field_offset_at(node.offset);
    auto at = [&node] { return "article offset " + std::to_string(node.article_offset); };
    ArticleProblem problem;
    std::int32_t length = 0;
    std::size_t known = ArticleLengths::NOT_LEARNT;
    if (!lengths_.find(node.article_offset, &problem, &length, &report_.failure, &known)) return false;
    switch (problem) {
      case ArticleProblem::none:
        break;
      case ArticleProblem::offset_negative:
        fault(field, at() + " is negative");
        return true;
      case ArticleProblem::length_past_end:
        fault(field, at() + " is outside the file (" + std::to_string(file_.size()) + " bytes)");
        return true;
      case ArticleProblem::negative_length:
        fault(node.article_offset, "article_length " + std::to_string(length) + " is negative");
        return true;
      case ArticleProblem::text_past_end:
        fault(node.article_offset, "article of " + std::to_string(length) + " bytes runs past the end of the file (" +
                                       std::to_string(file_.size()) + " bytes)");
        return true;
    }
    if (node.article_offset < DICT_HEADER_SIZE) warning(field, at() + " lies in the header");
    ++report_.summary.keys;
    // A record several keys share counts once.
    bool first = false;
    if (known != ArticleLengths::NOT_LEARNT) {
      if (counted_.empty()) counted_.assign(lengths_.learnt(), false);
      first = !counted_[known];
      counted_[known] = true;
    } else {
      first = records_.get(node.article_offset) == OffsetMarks::NONE;
      records_.set(node.article_offset, 1);
    }
    if (first) {
      ++report_.summary.records;
      report_.summary.article_bytes += ARTICLE_LENGTH_SIZE + static_cast<std::uint64_t>(length);
      if (described_ && article_outside_ < 0 &&
          !inside_region(info_.regions[REGION_ARTICLES], node.article_offset, ARTICLE_LENGTH_SIZE + std::int64_t{length})) {
        article_outside_ = node.article_offset;
      }
    }
    depth_sum_ += node.depth;
    ++depth_count_;
    if (node.depth > report_.summary.max_depth) report_.summary.max_depth = node.depth;
    return true;
  }

  void check_labels(const lexitab_node& node) {
    const NodeLabels& labels = labels_;
    std::int64_t area = child_field_offset_at(node.offset, node.child_count);
    int used = node.label_bytes;
    report_.summary.label_bytes += static_cast<std::uint64_t>(used);
    if (labels.count < node.child_count) {
      fault(area, std::to_string(labels.count) + " labels for " + std::to_string(node.child_count) + " children");
    }
    if (labels.count > 0 && !labels.spans[labels.count - 1].terminated) fault(area + used, "last label has no terminating NUL");
    if (used < node.label_area) {
      warning(area + used, std::to_string(node.label_area - used) + " bytes after the labels");
    }

    // Labels with the same first byte: a later one that an earlier one
    // covers (one a beginning of the other) never gets its own entry, since
    // the first label that fits wins; others are merely ambiguous. Labels of
    // one first byte are chained in stored order.
    ++generation_;
    std::int64_t label_at = area;
    bool after_empty = false;
    for (int i = 0; i < labels.count; ++i) {
      const LabelSpan& l = labels.spans[i];
      if (l.length == 0) {
        if (!after_empty) warning(label_at, label_name(labels, i) + " is empty: it fits every search first, and no later label is reached");
        after_empty = true;
      } else {
        int b = l.bytes[0];
        bool any = chain_generation_[b] == generation_;
        int covering = -1;
        for (int j = any ? chain_head_[b] : -1; j >= 0; j = chain_next_[j]) {
          const LabelSpan& e = labels.spans[j];
          int common = std::min(e.length, l.length);
          report_.work += 1 + static_cast<std::uint64_t>(common);
          if (std::equal(e.bytes, e.bytes + common, l.bytes)) {
            covering = j;
            break;
          }
        }
        if (covering >= 0) {
          warning(label_at, label_name(labels, i) + " is unreachable: " + label_name(labels, covering) + " fits first");
        } else if (any) {
          warning(label_at, label_name(labels, i) + " is ambiguous: it starts with the same byte as " + label_name(labels, chain_head_[b]));
        }
        chain_next_[i] = -1;
        if (any) {
          chain_next_[chain_tail_[b]] = i;
        } else {
          chain_generation_[b] = generation_;
          chain_head_[b] = i;
        }
        chain_tail_[b] = i;
      }
      label_at += l.length + 1;
    }
  }

  // Every readable node with the children a lookup can take, by a second
  // traversal: only the rare files that the passes below look into further
  // need it.
  bool takeable_graph(std::unordered_map<std::int32_t, TakeableNode>* graph) {
    struct Collect {
      Checker* checker;
      std::unordered_map<std::int32_t, TakeableNode>* graph;
    } collect{this, graph};
    lexitab_visitor visitor = {[](void* c, const lexitab_node* node) {
                                 auto* k = static_cast<Collect*>(c);
                                 if (node->status != LEXITAB_OK) return LEXITAB_VISIT_CONTINUE;
                                 NodeLabels& labels = k->checker->labels_;
                                 take_labels(node, &labels);
                                 int first_empty = first_empty_label(labels);
                                 int takeable = first_empty < 0 ? labels.count : first_empty + 1;
                                 TakeableNode& t = (*k->graph)[node->offset];
                                 t.node_size = node->node_size;
                                 lexitab_child child;
                                 for (int i = 0; i < takeable; ++i) {
                                   lexitab_node_child(node, i, &child);
                                   t.takeable.push_back(child.offset);
                                 }
                                 k->checker->report_.work += 1 + node->node_size;
                                 return LEXITAB_VISIT_CONTINUE;
                               },
                               nullptr, nullptr};
    lexitab_fault why;
    return traversal_ended(lexitab_traverse(dict_, &visitor, &collect, &why), why);
  }

  // A lookup takes at most EMPTY_STEP_LIMIT empty labels in a row. The
  // longest chain of empty labels from any node a lookup reaches, found
  // over the edges of first empty labels alone (their cycles are faults
  // already), tells whether some lookup could take more.
  bool check_empty_chains() {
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
      OffsetMarks reachable;
      if (!reachable_by_lookups(&reachable)) return false;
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
    return true;
  }

  // A lookup stops once the nodes it has loaded add up to more than the
  // file's size plus a slack. Along one path, nodes that neither overlap nor
  // repeat add up to less than the file; so only when all the nodes reached
  // together pass that budget can some path, and then the heaviest path over
  // the labels a lookup can take is found, by a walk that remembers each
  // node's heaviest way down.
  bool check_node_bytes() {
    const std::int32_t root = header_.root_offset;
    const long long budget = walk_node_byte_budget(file_.size());
    if (static_cast<long long>(report_.summary.node_bytes) <= budget) return true;
    std::unordered_map<std::int32_t, TakeableNode> graph;
    if (!takeable_graph(&graph)) return false;
    const std::uint64_t kPast = static_cast<std::uint64_t>(budget) + 1;  // enough to know the budget is passed
    std::unordered_map<std::int32_t, std::uint64_t> heaviest;  // node bytes from a node down, at most kPast
    struct Down {
      std::int32_t offset;
      const TakeableNode* node;
      std::size_t next = 0;
      std::uint64_t below = 0;
    };
    std::vector<Down> stack;
    std::unordered_map<std::int32_t, bool> on_path;  // a cycle is a fault already: its way back counts nothing
    // Goes down into the node at `offset`, or takes what is known of it.
    auto reach = [&](std::int32_t offset) -> std::uint64_t {
      auto known = heaviest.find(offset);
      if (known != heaviest.end()) return known->second;
      auto node = graph.find(offset);
      if (on_path[offset] || node == graph.end()) return 0;
      on_path[offset] = true;
      stack.push_back({offset, &node->second});
      return 0;
    };
    reach(root);
    while (!stack.empty()) {
      std::size_t at = stack.size() - 1;
      Down& top = stack[at];
      if (top.next < top.node->takeable.size()) {
        ++report_.work;
        std::uint64_t below = reach(top.node->takeable[top.next++]);  // may grow the stack
        stack[at].below = std::max(stack[at].below, below);
        continue;
      }
      std::uint64_t total = std::min<std::uint64_t>(kPast, top.node->node_size + top.below);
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
    return true;
  }

  // The nodes a lookup can reach: from the root, over every label up to and
  // including a node's first empty one.
  bool reachable_by_lookups(OffsetMarks* reached) {
    std::unordered_map<std::int32_t, TakeableNode> graph;
    if (!takeable_graph(&graph)) return false;
    std::vector<std::int32_t> todo;
    auto reach = [&](std::int32_t offset) {
      if (reached->get(offset) != OffsetMarks::NONE) return;
      reached->set(offset, 1);
      todo.push_back(offset);
    };
    reach(header_.root_offset);
    while (!todo.empty()) {
      std::int32_t offset = todo.back();
      todo.pop_back();
      auto node = graph.find(offset);
      if (node == graph.end()) continue;
      for (std::int32_t child : node->second.takeable) reach(child);
    }
    return true;
  }

  std::unordered_map<std::int32_t, std::vector<std::int32_t>> empty_edges_;
  const OpenDictionary& file_;
  const lexitab* dict_;
  std::size_t max_;
  CheckReport report_;
  DictHeader header_{};
  std::vector<bool> counted_;  // article records learnt from the region, counted
  OffsetMarks records_;         // other article records counted
  bool described_ = false;
  HeaderInfo info_{};
  RegionSums sums_;
  ArticleLengths lengths_;
  std::int64_t node_outside_ = -1;
  std::int64_t article_outside_ = -1;
  std::uint64_t depth_sum_ = 0;
  std::uint64_t depth_count_ = 0;
  // The labels of the node being checked, and its labels chained by first
  // byte (a chain is current when its generation is).
  NodeLabels labels_;
  std::uint32_t generation_ = 0;
  std::uint32_t chain_generation_[256] = {};
  int chain_head_[256] = {};
  int chain_tail_[256] = {};
  int chain_next_[MAX_CHILD_COUNT] = {};
};

}  // namespace

CheckReport check_dictionary(const OpenDictionary& file, std::size_t max_findings) {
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
