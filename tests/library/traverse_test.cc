// The traversal of every node against lexitab check's own walk: the same
// readable nodes, entries, unreadable nodes, cycles and second paths, on
// built and damaged files; and its records: depth, path, children, labels
// and the places they name in the file.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "damage.h"
#include "dict_image.h"
#include "inspect/check.h"
#include "lexitab.h"
#include "run_program.h"

namespace {

using namespace std::string_literals;

struct Tally {
  std::string bytes;  // the file, to check the places the records name
  std::uint64_t readable = 0, entries = 0, unreadable = 0, cycles = 0, second_paths = 0;
  std::set<std::int32_t> entered;
  std::vector<std::int32_t> open;  // nodes entered and not yet left
  std::map<std::int32_t, std::pair<std::uint32_t, std::string>> seen;  // depth and path of each node
  std::string problem;             // the first record that disagrees with the file
  lexitab* dict = nullptr;
  int skip_below_depth = 0;        // when set, enter answers SKIP at this depth
};

std::int32_t i32_at(const std::string& bytes, std::int64_t at) {
  return decode_i32le(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

int on_enter(void* context, const lexitab_node* node) {
  auto* t = static_cast<Tally*>(context);
  if (node->status != LEXITAB_OK) {
    ++t->unreadable;
    return LEXITAB_VISIT_CONTINUE;
  }
  ++t->readable;
  if (!t->entered.insert(node->offset).second && t->problem.empty()) t->problem = "a node entered twice";
  if (!t->open.empty() && node->parent_offset != t->open.back() && t->problem.empty()) t->problem = "parent is not the open node";
  std::string path(reinterpret_cast<const char*>(node->path), node->path_length);
  if (node->parent_offset >= 0) {
    const auto& [parent_depth, parent_path] = t->seen.at(node->parent_offset);
    if (node->depth != parent_depth + 1 && t->problem.empty()) t->problem = "depth is not the parent's plus one";
    if (path.compare(0, parent_path.size(), parent_path) != 0 && t->problem.empty()) t->problem = "path does not extend the parent's";
  }
  t->seen[node->offset] = {node->depth, path};
  t->open.push_back(node->offset);
  if (node->article_offset != 0) {
    std::int32_t length;
    if (lexitab_article_length(t->dict, node->article_offset, &length, nullptr) == LEXITAB_OK) ++t->entries;
  }
  for (int i = 0; i < node->child_count; ++i) {
    lexitab_child child;
    if (lexitab_node_child(node, i, &child) != LEXITAB_OK) {
      if (t->problem.empty()) t->problem = "a child of a readable node cannot be described";
      continue;
    }
    if (i32_at(t->bytes, child.field_offset) != child.offset && t->problem.empty()) t->problem = "child offset not where its field says";
    if (child.has_label && t->bytes.compare(static_cast<std::size_t>(child.label_offset), child.label_length,
                                            reinterpret_cast<const char*>(child.label), child.label_length) != 0) {
      if (t->problem.empty()) t->problem = "label not where its offset says";
    }
  }
  if (t->skip_below_depth > 0 && node->depth == static_cast<std::uint32_t>(t->skip_below_depth)) return LEXITAB_VISIT_SKIP;
  return LEXITAB_VISIT_CONTINUE;
}

void on_leave(void* context, const lexitab_node* node) {
  auto* t = static_cast<Tally*>(context);
  if ((t->open.empty() || t->open.back() != node->offset) && t->problem.empty()) t->problem = "left a node that is not the last entered";
  if (!t->open.empty()) t->open.pop_back();
}

int on_again(void* context, const lexitab_node*, int, std::int32_t, int on_path) {
  auto* t = static_cast<Tally*>(context);
  ++(on_path ? t->cycles : t->second_paths);
  return LEXITAB_VISIT_CONTINUE;
}

const lexitab_visitor kVisitor = {on_enter, on_leave, on_again};

Tally traverse(const std::string& bytes, lexitab_status* status, int skip_depth = 0) {
  Tally t;
  t.bytes = bytes;
  t.skip_below_depth = skip_depth;
  *status = lexitab_open_memory(bytes.data(), bytes.size(), LEXITAB_OPEN_ANY_VERSION, &t.dict, nullptr);
  if (*status == LEXITAB_OK) *status = lexitab_traverse(t.dict, &kVisitor, &t, nullptr);
  lexitab_close(t.dict);
  t.dict = nullptr;
  return t;
}

// Check's findings of the kinds the traversal reports, counted.
struct CheckTally {
  std::uint64_t unreadable = 0, cycles = 0, second_paths = 0;
};

CheckTally tally_check(const CheckReport& report) {
  CheckTally c;
  for (const Finding& f : report.findings) {
    const std::string& w = f.what;
    bool edge = w.rfind("root ", 0) == 0 || w.rfind("child ", 0) == 0;
    if (edge && (w.find(" is negative") != std::string::npos || w.find(" is outside the file") != std::string::npos)) ++c.unreadable;
    if (w.rfind("node_size ", 0) == 0 || w.rfind("node of ", 0) == 0) ++c.unreadable;
    if (w.find(": a cycle") != std::string::npos) ++c.cycles;
    if (w.find("already reached by another path") != std::string::npos) ++c.second_paths;
  }
  return c;
}

void expect_agrees_with_check(const std::string& what, const std::string& bytes) {
  if (bytes.size() < static_cast<std::size_t>(DICT_HEADER_SIZE)) return;
  lexitab_status status;
  Tally t = traverse(bytes, &status);
  ASSERT_EQ(status, LEXITAB_OK) << what;
  EXPECT_EQ(t.problem, "") << what;
  EXPECT_TRUE(t.open.empty()) << what << ": nodes entered and never left";
  CheckReport report = check_dictionary(OpenDictionary::memory(bytes.data(), bytes.size()), 100000);
  CheckTally c = tally_check(report);
  EXPECT_EQ(t.readable, report.summary.nodes) << what;
  EXPECT_EQ(t.entries, report.summary.keys) << what;  // nodes with a sound article
  EXPECT_EQ(t.unreadable, c.unreadable) << what;
  EXPECT_EQ(t.cycles, c.cycles) << what;
  EXPECT_EQ(t.second_paths, c.second_paths) << what;
}

TEST(Traverse, MeetsTheNodesCheckMeetsOnBuiltAndDamagedFiles) {
  std::string dir = make_scratch_dir();
  write_file(dir + "/in.tsv", generated_tsv(41, 700));
  ASSERT_EQ(run_program({LEXITAB_BINARY, "build", "-q", "-o", dir + "/d.lexitab", dir + "/in.tsv"}).status, 0);
  std::string file = read_file(dir + "/d.lexitab");
  remove_tree(dir);
  expect_agrees_with_check("sound", file);
  for (const Damaged& d : damage(file, 5, 200)) expect_agrees_with_check(d.what, d.bytes);
}

TEST(Traverse, HandMadeShapesAndTheCallersAnswers) {
  // A node shared by two parents, a child pointing back at the root, a
  // node too small for its children and an offset with its high bit set.
  DictImage image;
  std::int32_t small = image.raw_node(9, 0, 3, {}, ""s);
  std::int32_t shared = image.node(image.article("shared"));
  std::int32_t left = image.node(0, {{"s", shared}, {"up", 0}, {"neg", -9}});
  std::int32_t root = image.node(0, {{"l", left}, {"r", shared}, {"t", small}});
  image.put_i32(left + NODE_HEAD_SIZE + CHILD_OFFSET_SIZE, root);
  image.set_root(root);
  expect_agrees_with_check("hand-made", image.bytes());

  lexitab_status status;
  Tally all = traverse(image.bytes(), &status);
  EXPECT_EQ(all.readable, 3u);
  EXPECT_EQ(all.unreadable, 2u);
  EXPECT_EQ(all.cycles, 1u);
  EXPECT_EQ(all.second_paths, 1u);
  EXPECT_EQ(all.seen.at(shared).second, "ls");  // the first path met
  EXPECT_EQ(all.seen.at(shared).first, 3u);

  Tally skipped = traverse(image.bytes(), &status, 1);  // nothing below the root
  EXPECT_EQ(status, LEXITAB_OK);
  EXPECT_EQ(skipped.readable, 1u);

  lexitab* dict = nullptr;
  ASSERT_EQ(lexitab_open_memory(image.bytes().data(), image.bytes().size(), 0, &dict, nullptr), LEXITAB_OK);
  int entered = 0;
  lexitab_visitor stop = {[](void* context, const lexitab_node*) {
                            ++*static_cast<int*>(context);
                            return LEXITAB_VISIT_STOP;
                          },
                          nullptr, nullptr};
  EXPECT_EQ(lexitab_traverse(dict, &stop, &entered, nullptr), LEXITAB_STOPPED);
  EXPECT_EQ(entered, 1);
  lexitab_close(dict);
}

// The again callback may have a node entered once more under the path that
// met it again, with the nodes below it; never a node on the current path.
TEST(Traverse, EnteringANodeAgainFollowsItUnderTheNewPath) {
  DictImage image;
  std::int32_t below = image.node(image.article("below"));
  std::int32_t shared = image.node(0, {{"z", below}});
  std::int32_t left = image.node(0, {{"s", shared}, {"up", 0}});
  std::int32_t root = image.node(0, {{"l", left}, {"r", shared}});
  image.put_i32(left + NODE_HEAD_SIZE + CHILD_OFFSET_SIZE, root);  // "up" goes back to the root
  image.set_root(root);
  lexitab* dict = nullptr;
  ASSERT_EQ(lexitab_open_memory(image.bytes().data(), image.bytes().size(), 0, &dict, nullptr), LEXITAB_OK);
  struct Seen {
    std::vector<std::string> paths;  // of every node entered, in order
    int again = 0;
  } seen;
  lexitab_visitor visitor = {[](void* context, const lexitab_node* node) {
                               static_cast<Seen*>(context)->paths.emplace_back(
                                   reinterpret_cast<const char*>(node->path), node->path_length);
                               return LEXITAB_VISIT_CONTINUE;
                             },
                             nullptr,
                             [](void* context, const lexitab_node*, int, std::int32_t, int) {
                               ++static_cast<Seen*>(context)->again;
                               return LEXITAB_VISIT_ENTER;  // asked of the cycle too: refused there
                             }};
  EXPECT_EQ(lexitab_traverse(dict, &visitor, &seen, nullptr), LEXITAB_OK);
  EXPECT_EQ(seen.paths, (std::vector<std::string>{"", "l", "ls", "lsz", "r", "rz"}));
  EXPECT_EQ(seen.again, 3);  // the root from "lup", the shared node from "r", the node below it from "rz"

  lexitab_visitor stop = visitor;
  stop.again = [](void*, const lexitab_node*, int, std::int32_t, int) { return LEXITAB_VISIT_STOP; };
  Seen stopped;
  EXPECT_EQ(lexitab_traverse(dict, &stop, &stopped, nullptr), LEXITAB_STOPPED);
  lexitab_close(dict);
}

}  // namespace
