// Dump lists exactly the entries a lookup reaches, also in files whose
// labels the builder would never write.
#include "inspect/dump.h"

#include <gtest/gtest.h>

#include <functional>

#include "dict_image.h"

namespace {

struct DumpCase {
  const char* name;
  std::function<DictImage()> make;
  std::vector<std::string> headwords;  // listed, in order
  bool complete;
};

// The image opened through the library, as the tools open files.
OpenDictionary view(const DictImage& image) {
  return OpenDictionary::memory(image.bytes().data(), image.bytes().size());
}

FileImage bytes_of(const DictImage& image) {
  return {reinterpret_cast<const unsigned char*>(image.bytes().data()), image.size()};
}

// A root (with an article when root_text is set) over leaves, each with
// an article holding its label.
DictImage leaves(const std::vector<std::string>& labels, const std::string& root_text = "") {
  DictImage i;
  std::vector<ImageChild> children;
  for (const auto& l : labels) children.push_back({l, i.node(i.article("leaf " + l))});
  std::int32_t root_article = root_text.empty() ? 0 : i.article(root_text);
  i.set_root(i.node(root_article, children));
  return i;
}

const DumpCase kCases[] = {
    {"CanonicalTreeInByteOrder", [] { return leaves({"b", "a", "\xC3\xA9"}, "root"); }, {"", "a", "b", "\xC3\xA9"}, true},
    {"LaterLabelCoveredByEarlierIsNoEntry", [] { return leaves({"ab", "abc"}); }, {"ab"}, true},
    {"ShorterLaterLabelLosesToLongerEarlier", [] { return leaves({"abc", "ab"}); }, {"abc"}, true},
    {"SameFirstByteBothReachable", [] { return leaves({"abc", "abd"}); }, {"abc", "abd"}, true},
    {"EmptyLabelCapturesEverySearch", [] { return leaves({"", "b"}); }, {}, true},
    {"SharedNodeListedOnce",
     [] {
       DictImage i;
       std::int32_t shared = i.node(i.article("s"));
       i.set_root(i.node(0, {{"a", shared}, {"b", shared}}));
       return i;
     },
     {"a"}, false},
    {"SharedNodeFirstReachedByAPathNoLookupTakes",
     [] {
       // "xab" leads to X only in the tree: a lookup of it takes "a" in Y
       // and ends at Z. "yab" is X's lookup path, found second; X and the
       // node below it are listed under that one.
       DictImage i;
       std::int32_t w = i.node(i.article("w"));
       std::int32_t x = i.node(i.article("x"), {{"c", w}});
       std::int32_t z = i.node(i.article("z"));
       std::int32_t y = i.node(0, {{"a", z}, {"ab", x}});
       std::int32_t p = i.node(0, {{"ab", x}});
       i.set_root(i.node(0, {{"x", y}, {"y", p}}));
       return i;
     },
     {"xa", "yab", "yabc"}, false},
    {"CycleListedOnce",
     [] {
       DictImage i;
       std::int32_t r = i.node(i.article("root"), {{"a", 0}});
       i.put_i32(r + 7, r);
       i.set_root(r);
       return i;
     },
     {""}, false},
    {"UnreadableArticleIsSkipped",
     [] {
       DictImage i;
       std::int32_t good = i.node(i.article("fine"));
       std::int32_t bad = i.node(i.article_with_length(500, "short"));
       i.set_root(i.node(0, {{"g", good}, {"x", bad}}));
       return i;
     },
     {"g"}, false},
    {"BadVersionListsNothing", [] { DictImage i(0, 2); i.set_root(i.node(i.article("r"))); return i; }, {}, false},
    {"PlainPathPastTheWalksNodeByteBudget",
     [] {
       // A chain of 300 nodes of 64 KiB, each starting 13 bytes after the
       // last, so that they overlap: every label is plain, but a lookup
       // loads more node bytes than the file allows before the last node.
       DictImage i;
       std::int32_t near = i.article("near"), far = i.article("far");
       const int count = 300, step = NODE_HEAD_SIZE + CHILD_OFFSET_SIZE + 2;
       const std::int32_t first = i.size() + step;  // after the root
       i.set_root(i.node(0, {{"a", first}}));
       for (int k = 0; k < count - 1; ++k) {
         i.raw_node(MAX_NODE_SIZE, k == 0 ? near : 0, 1, {first + step * (k + 1)}, std::string("a\0", 2));
       }
       i.raw_node(MAX_NODE_SIZE, far, 0, {}, "");
       i.bytes().resize(i.bytes().size() + MAX_NODE_SIZE);
       return i;
     },
     {"a"}, true},
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class DumpLists : public testing::TestWithParam<DumpCase> {};

TEST_P(DumpLists, ExactlyTheEntriesALookupReaches) {
  const DumpCase& c = GetParam();
  DictImage image = c.make();
  DumpResult d = collect_entries(view(image));
  std::vector<std::string> got;
  for (const auto& e : d.entries) got.push_back(e.headword);
  EXPECT_EQ(got, c.headwords);
  EXPECT_EQ(d.problems.empty(), c.complete);
  // A message that says a node is listed is true.
  for (const auto& p : d.problems) {
    if (p.find("listed once") == std::string::npos) continue;
    std::int32_t node = std::stoi(p.substr(p.find("node ") + 5));
    NodeView found;
    ASSERT_EQ(view_node(bytes_of(image), node, &found), NodeProblem::none) << p;
    bool listed = false;
    for (const auto& e : d.entries) listed |= e.article_offset == found.article_offset;
    EXPECT_TRUE(listed) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DumpLists, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
