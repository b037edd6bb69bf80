// Collecting a dictionary's entries by one traversal from the root, and
// reading them from its entry table.
#include "inspect/dump.h"

#include <algorithm>

#include "dictfile/header_info.h"
#include "inspect/check_description.h"
#include "inspect/offset_marks.h"
#include "library/walk.h"

namespace {

// The header's description, when it is there and sound.
bool trusted_description(const OpenDictionary& file, HeaderInfo* info, ReadFailure* failure) {
  if (file.handle() == nullptr) return false;
  unsigned char header[DICT_HEADER_SIZE];
  lexitab_fault fault;
  if (lexitab_read_bytes(file.handle(), 0, header, sizeof header, &fault) != LEXITAB_OK) {
    failure->set(fault);
    return false;
  }
  return decode_header_info(header, info) == HeaderInfoProblem::none;
}

// The walk over the tree, as traversal callbacks. What is known of each
// node visited: whether the path it was followed on is one a lookup takes
// (plain, or confirmed by a walk), and whether its entry is listed. A node
// first followed on a path no lookup takes is entered again, once, when a
// path a lookup takes reaches it.
class Collector {
 public:
  Collector(const lexitab* dict, std::int64_t size, DumpResult* result)
      : dict_(dict), budget_(CONFIRM_BUDGET_PER_BYTE * static_cast<std::uint64_t>(size)), result_(result) {}

  void run() {
    lexitab_visitor visitor = {
        [](void* c, const lexitab_node* node) { return static_cast<Collector*>(c)->enter(*node); }, nullptr,
        [](void* c, const lexitab_node* parent, int index, std::int32_t offset, int on_path) {
          return static_cast<Collector*>(c)->again(*parent, index, offset, on_path);
        }};
    lexitab_fault why;
    lexitab_status status = lexitab_traverse(dict_, &visitor, this, &why);
    if (status != LEXITAB_OK && status != LEXITAB_STOPPED) result_->failure.set(why);
    result_->work += confirming_;
  }

 private:
  enum Mark : std::uint8_t { UNCONFIRMED = 1, CONFIRMED = 2, LISTED = 3 };

  // Whether a lookup of `path` ends at `offset`, all of it matched on a
  // whole label (the library's rule, as for lexitab_get); false too when
  // the budget for such walks is spent, or a read fails.
  bool confirm(std::int32_t offset, const unsigned char* path, std::size_t path_length) {
    if (confirming_ > budget_) {
      if (!over_budget_) result_->problems.push_back("too many irregular nodes to confirm every entry; some omitted");
      over_budget_ = true;
      return false;
    }
    lexitab_walk_result walk;
    lexitab_fault why;
    lexitab_status status = lexitab_walk(dict_, path, path_length, &walk, &why);
    if (status == LEXITAB_E_READ || status == LEXITAB_E_CHANGED || status == LEXITAB_E_NOMEM) result_->failure.set(why);
    confirming_ += static_cast<std::uint64_t>(walk.node_reads) + 1;
    return status == LEXITAB_OK && walk_is_exact(walk, static_cast<std::int32_t>(path_length)) &&
           walk.node_offset == offset;
  }

  int again(const lexitab_node& parent, int index, std::int32_t offset, int on_path) {
    std::uint8_t mark = visited_.get(offset);
    std::string reached = "node " + std::to_string(offset) + " is reached by more than one path; ";
    if (mark == UNCONFIRMED && !on_path) {
      lexitab_child child;
      lexitab_node_child(&parent, index, &child);
      path_.assign(parent.path, parent.path + parent.path_length);
      path_.insert(path_.end(), child.label, child.label + child.label_length);
      if (confirm(offset, path_.data(), path_.size())) {
        result_->problems.push_back(reached + "followed on the one a lookup takes");
        reentered_ = offset;
        return result_->failure.failed ? LEXITAB_VISIT_STOP : LEXITAB_VISIT_ENTER;
      }
    }
    result_->problems.push_back(reached + (mark == LISTED ? "listed once" : "followed on the first only"));
    return result_->failure.failed ? LEXITAB_VISIT_STOP : LEXITAB_VISIT_CONTINUE;
  }

  int enter(const lexitab_node& node) {
    std::int32_t offset = node.offset;
    bool confirmed = offset == reentered_;
    reentered_ = -1;
    std::uint8_t mark = visited_.get(offset);
    if (!confirmed && mark != OffsetMarks::NONE) {  // a node whose head cannot be read, met again
      result_->problems.push_back("node " + std::to_string(offset) + " is reached by more than one path; " +
                                  (mark == LISTED ? "listed once" : "followed on the first only"));
      return LEXITAB_VISIT_CONTINUE;
    }
    if (node.status != LEXITAB_OK) {
      visited_.set(offset, CONFIRMED);  // nothing to follow, on any path
      result_->problems.push_back("node " + std::to_string(offset) + " cannot be read");
      return LEXITAB_VISIT_CONTINUE;
    }
    result_->work += 1 + static_cast<std::uint64_t>(node.label_count);
    // The traversal says when labels decide the path, within the walk's
    // node-byte budget; elsewhere the lookup's walk does.
    confirmed = confirmed || node.plain_path != 0;
    bool listed = false;
    if (node.article_offset != 0) {
      std::int32_t length;
      lexitab_fault why;
      lexitab_status status = lexitab_article_length(dict_, node.article_offset, &length, &why);
      if (status == LEXITAB_E_READ || status == LEXITAB_E_CHANGED) {
        result_->failure.set(why);
        return LEXITAB_VISIT_STOP;
      }
      if (status != LEXITAB_OK) {
        result_->problems.push_back("the article of node " + std::to_string(offset) + " cannot be read");
      } else if (confirmed || confirm(offset, node.path, node.path_length)) {
        result_->entries.push_back({std::string(reinterpret_cast<const char*>(node.path), node.path_length),
                                    node.article_offset});
        confirmed = listed = true;
      }
    }
    visited_.set(offset, listed ? LISTED : confirmed ? CONFIRMED : UNCONFIRMED);
    return result_->failure.failed ? LEXITAB_VISIT_STOP : LEXITAB_VISIT_CONTINUE;
  }

  const lexitab* dict_;
  const std::uint64_t budget_;
  DumpResult* result_;
  OffsetMarks visited_;
  std::vector<unsigned char> path_;
  std::int32_t reentered_ = -1;  // the node the traversal enters again next
  std::uint64_t confirming_ = 0;
  bool over_budget_ = false;
};

}  // namespace

DumpResult collect_entries(const OpenDictionary& file) {
  DumpResult result;
  const lexitab* dict = file.handle();
  lexitab_info info;
  if (dict == nullptr || lexitab_get_info(dict, &info) != LEXITAB_OK) {
    result.problems.push_back("the header or the root node cannot be read");
    return result;
  }
  if (info.version_major != SUPPORTED_VERSION_MAJOR || info.version_minor != SUPPORTED_VERSION_MINOR) {
    result.problems.push_back("unsupported version: the lookup reads only 1.0");
    return result;
  }
  lexitab_walk_result root;
  lexitab_fault why;
  lexitab_status status = lexitab_walk(dict, "", 0, &root, &why);
  if (status == LEXITAB_E_READ || status == LEXITAB_E_CHANGED) {
    result.failure.set(why);
    return result;
  }
  if (status != LEXITAB_OK) {
    result.problems.push_back("the header or the root node cannot be read");
    return result;
  }
  Collector(dict, info.file_size, &result).run();
  std::sort(result.entries.begin(), result.entries.end(),
            [](const DumpEntry& a, const DumpEntry& b) { return a.headword < b.headword; });
  return result;
}

TableState DumpTableReader::locate(std::string* problem, ReadFailure* failure) {
  if (!trusted_description(file_, &info_, failure)) return TableState::absent;
  if (load_entry_table(file_.handle(), file_.size(), info_.regions[REGION_ENTRIES], &bytes_, &table_, failure) !=
          EntryTableProblem::none ||
      failure->failed) {
    *problem = "the entry table the header describes cannot be read";
    return TableState::damaged;
  }
  // Names that share bytes are not the builder's, and would be printed as
  // often as rows name them: a table of such rows could print its text
  // area once per row.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> shared = rows_sharing_names(table_);
  if (!shared.empty()) {
    *problem = "the entry table is damaged: entry " + std::to_string(shared[0].first) + "'s names share bytes with entry " +
               std::to_string(shared[0].second) + "'s";
    return TableState::damaged;
  }
  return TableState::usable;
}

bool DumpTableReader::read(std::uint32_t i, TableEntry* entry, std::string* problem, ReadFailure* failure) {
  EntryRow row = entry_row(table_, i);
  std::string name = "entry " + std::to_string(i);
  if (!entry_names(table_, row, &entry->headword, &entry->aliases)) {
    *problem = name + ": its names lie outside the entry table";
    return false;
  }
  if (row.piece >= table_.head.piece_count) {
    *problem = name + ": its piece lies outside the entry table";
    return false;
  }
  PieceRow piece = piece_row(table_, row.piece);
  const std::int64_t size = file_.size();
  std::int32_t length = -1;
  if (locate_article(piece.record, size) == ArticleProblem::none) {
    const unsigned char* field = articles_.bytes(piece.record, ARTICLE_LENGTH_SIZE, failure);
    if (field == nullptr) return false;
    length = decode_i32le(field);
    if (check_article_length(piece.record, length, size) != ArticleProblem::none) length = -1;
  }
  if (!piece_inside_record(piece.start, row.article_length, length)) {
    *problem = name + ": its article lies outside its record";
    return false;
  }
  std::int64_t text_at = std::int64_t{piece.record} + ARTICLE_LENGTH_SIZE + piece.start;
  entry->article = articles_.bytes(text_at, row.article_length, failure);
  entry->article_length = static_cast<std::int32_t>(row.article_length);
  return entry->article != nullptr;
}

std::vector<std::string> DumpTableReader::damaged_regions(ReadFailure* failure) const {
  std::vector<std::string> damaged;
  const FileRegion& articles = info_.regions[REGION_ARTICLES];
  RegionChecksum sum;
  checksum_start(&sum);
  bool inside = region_in_file(file_.size(), articles);
  if (inside && !read_through(file_.handle(), articles.offset, articles.length, failure,
                              [&](const unsigned char* bytes, std::size_t n) { checksum_add(&sum, bytes, n); })) {
    return damaged;
  }
  if (!inside || checksum_end(&sum) != info_.checksums[REGION_ARTICLES]) damaged.push_back(REGION_NAMES[REGION_ARTICLES]);
  if (checksum_of(bytes_.data(), bytes_.size()) != info_.checksums[REGION_ENTRIES]) {
    damaged.push_back(REGION_NAMES[REGION_ENTRIES]);
  }
  return damaged;
}
