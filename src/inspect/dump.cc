// Collecting a dictionary's entries by a depth-first walk from the root.
#include "inspect/dump.h"

#include <algorithm>

#include "inspect/check_description.h"
#include "inspect/image_lookup.h"
#include "inspect/offset_marks.h"

namespace {

struct Frame {
  NodeView node;
  std::vector<LabelSpan> labels;
  std::size_t next = 0;
  std::size_t path_length;  // bytes of the path this node stands for
  bool plain;               // every node above has distinct non-empty first bytes
  bool children_plain;      // so does this one, and the node itself is plain
};

// Whether a lookup choosing among these labels always takes the one whose
// first byte the search string starts with: then a path of such nodes needs
// no walk to confirm it.
bool distinct_first_bytes(const std::vector<LabelSpan>& labels, int child_count) {
  if (static_cast<int>(labels.size()) != child_count) return false;
  bool seen[256] = {};
  for (const auto& l : labels) {
    if (l.length == 0 || seen[l.bytes[0]]) return false;
    seen[l.bytes[0]] = true;
  }
  return true;
}

}  // namespace

DumpResult collect_entries(const FileImage& file) {
  DumpResult result;
  ImageWalk root_walk = walk_image(file, "");
  if (root_walk.end == WalkEnd::bad_version) {
    result.problems.push_back("unsupported version: the lookup reads only 1.0");
    return result;
  }
  if (root_walk.end != WalkEnd::reached) {
    result.problems.push_back("the header or the root node cannot be read");
    return result;
  }

  // What is known of each node visited: whether the path it was followed
  // on is one a lookup takes (plain, or confirmed by a walk), and whether
  // its entry is listed. A node first followed on a path no lookup takes is
  // followed again, once, when a path a lookup takes reaches it.
  enum Mark : std::uint8_t { UNCONFIRMED = 1, CONFIRMED = 2, LISTED = 3 };
  OffsetMarks visited;
  const std::uint64_t budget = CONFIRM_BUDGET_PER_BYTE * static_cast<std::uint64_t>(file.size);
  std::uint64_t confirming = 0;
  bool over_budget = false;
  std::vector<Frame> stack;
  std::string path;
  // Whether a lookup of the path's string ends at `offset` with all of it
  // matched; false too when the budget for such walks is spent.
  auto confirm = [&](std::int32_t offset, std::size_t path_length) {
    if (confirming > budget) {
      if (!over_budget) result.problems.push_back("too many irregular nodes to confirm every entry; some omitted");
      over_budget = true;
      return false;
    }
    ImageWalk w = walk_image(file, std::string_view(path.data(), path_length));
    confirming += static_cast<std::uint64_t>(w.node_reads) + 1;
    return w.end == WalkEnd::reached && w.node_offset == offset && w.matched_total == static_cast<std::int32_t>(path_length);
  };
  auto enter = [&](std::int32_t offset, std::size_t path_length, bool plain) {
    std::uint8_t mark = visited.get(offset);
    bool confirmed = false;
    if (mark != OffsetMarks::NONE) {
      std::string reached = "node " + std::to_string(offset) + " is reached by more than one path; ";
      if (mark == UNCONFIRMED && (plain || confirm(offset, path_length))) {
        result.problems.push_back(reached + "followed on the one a lookup takes");
        confirmed = true;
      } else {
        result.problems.push_back(reached + (mark == LISTED ? "listed once" : "followed on the first only"));
        return;
      }
    }
    Frame f{};
    if (view_node(file, offset, &f.node) != NodeProblem::none) {
      visited.set(offset, CONFIRMED);  // nothing to follow, on any path
      result.problems.push_back("node " + std::to_string(offset) + " cannot be read");
      return;
    }
    f.labels = node_labels(f.node);
    result.work += 1 + f.labels.size();
    f.path_length = path_length;
    f.plain = plain;
    f.children_plain = plain && distinct_first_bytes(f.labels, f.node.child_count);
    confirmed = confirmed || plain;
    bool listed = false;
    if (f.node.article_offset != 0) {
      const unsigned char* text;
      std::int32_t length;
      if (view_article(file, f.node.article_offset, &text, &length) != ArticleProblem::none) {
        result.problems.push_back("the article of node " + std::to_string(offset) + " cannot be read");
      } else if (confirmed || confirm(offset, path_length)) {
        result.entries.push_back({path.substr(0, path_length), f.node.article_offset});
        confirmed = listed = true;
      }
    }
    visited.set(offset, listed ? LISTED : confirmed ? CONFIRMED : UNCONFIRMED);
    stack.push_back(std::move(f));
  };

  enter(file.data ? decode_i32le(file.data + HEADER_ROOT_OFFSET_AT) : 0, 0, true);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.labels.size()) {
      stack.pop_back();
      continue;
    }
    std::size_t i = top.next++;
    const LabelSpan& label = top.labels[i];
    path.resize(top.path_length);
    path.append(reinterpret_cast<const char*>(label.bytes), static_cast<std::size_t>(label.length));
    enter(child_offset(top.node, static_cast<int>(i)), path.size(), top.children_plain);
  }

  result.work += confirming;
  std::sort(result.entries.begin(), result.entries.end(),
            [](const DumpEntry& a, const DumpEntry& b) { return a.headword < b.headword; });
  return result;
}

TableState locate_entry_table(const FileImage& file, EntryTableView* table, std::string* problem) {
  HeaderInfo info;
  if (!trusted_description(file, &info)) return TableState::absent;
  if (view_entry_table(file, info.regions[REGION_ENTRIES], table) != EntryTableProblem::none) {
    *problem = "the entry table the header describes cannot be read";
    return TableState::damaged;
  }
  return TableState::usable;
}

bool read_table_entry(const FileImage& file, const EntryTableView& table, std::uint32_t i, TableEntry* entry,
                      std::string* problem) {
  EntryRow row = entry_row(table, i);
  std::string name = "entry " + std::to_string(i);
  if (!entry_names(table, row, &entry->headword, &entry->aliases)) {
    *problem = name + ": its names lie outside the entry table";
    return false;
  }
  if (row.piece >= table.head.piece_count) {
    *problem = name + ": its piece lies outside the entry table";
    return false;
  }
  PieceRow piece = piece_row(table, row.piece);
  const unsigned char* text;
  std::int32_t length;
  if (view_article(file, piece.record, &text, &length) != ArticleProblem::none || piece.start > static_cast<std::uint32_t>(length) ||
      static_cast<std::uint32_t>(length) - piece.start < row.article_length) {
    *problem = name + ": its article lies outside its record";
    return false;
  }
  entry->article = text + piece.start;
  entry->article_length = static_cast<std::int32_t>(row.article_length);
  return true;
}

std::vector<std::string> damaged_dump_regions(const FileImage& file) {
  std::vector<std::string> damaged;
  HeaderInfo info;
  if (!trusted_description(file, &info)) return damaged;
  for (int r : {REGION_ARTICLES, REGION_ENTRIES}) {
    const FileRegion& region = info.regions[r];
    if (!region_in_file(file, region) ||
        checksum_of(file.data + region.offset, static_cast<std::size_t>(region.length)) != info.checksums[r]) {
      damaged.push_back(REGION_NAMES[r]);
    }
  }
  return damaged;
}
