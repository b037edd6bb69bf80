// The library's status for every way a file can be malformed, with the
// place and the numbers its fault names, on files laid out byte by byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dict_image.h"
#include "lexitab.h"
#include "lookup/walk_step.h"

namespace {

using namespace std::string_literals;

constexpr std::int64_t ANY = -99;  // a fault field the case does not pin

// One file, one key, and what each step must answer.
struct Case {
  DictImage image;
  std::string key;
  lexitab_status open = LEXITAB_OK;
  lexitab_status walk = LEXITAB_OK;
  lexitab_status get = LEXITAB_OK;
  lexitab_status article = LEXITAB_OK;  // of the walk's article, when it has one
  std::int64_t fault_offset = ANY;      // of the first step that fails
  std::int64_t fault_value = ANY;
  std::int64_t fault_value2 = ANY;
};

// root --ab--> [ab, article "text"]
Case two_levels(std::int32_t article_length, std::string_view text, const std::string& key) {
  Case c;
  std::int32_t article = c.image.article_with_length(article_length, text);
  std::int32_t ab = c.image.node(article);
  c.image.set_root(c.image.node(0, {{"ab", ab}}));
  c.key = key;
  return c;
}

struct NamedCase {
  const char* name;
  std::function<Case()> make;
};

void PrintTo(const NamedCase& c, std::ostream* out) { *out << c.name; }

const std::vector<NamedCase> kCases = {
    {"HeaderShorterThan1024Bytes",
     [] {
       Case c;
       c.image.bytes().resize(100);
       c.open = LEXITAB_E_TRUNCATED;
       c.fault_offset = 0;
       c.fault_value = 100;
       return c;
     }},
    {"VersionMinorOneIsRefused",
     [] {
       Case c;
       c.image = DictImage(1, 0);
       c.image.set_root(c.image.node(0));
       c.open = LEXITAB_E_VERSION;
       c.fault_value = 1;  // 0.1
       return c;
     }},
    {"VersionTwoIsRefused",
     [] {
       Case c;
       c.image = DictImage(0, 2);
       c.image.set_root(c.image.node(0));
       c.open = LEXITAB_E_VERSION;
       c.fault_value = 2 * 256;
       return c;
     }},
    {"NegativeRootOffset",
     [] {
       Case c;
       c.image.node(0);
       c.image.set_root(-5);
       c.key = "a";
       c.walk = c.get = LEXITAB_E_NEGATIVE_OFFSET;
       c.fault_offset = -5;
       return c;
     }},
    {"RootPastTheEnd",
     [] {
       Case c;
       c.image.set_root(5000);
       c.key = "a";
       c.walk = c.get = LEXITAB_E_TRUNCATED;
       c.fault_offset = 5000;
       c.fault_value = DICT_HEADER_SIZE;
       return c;
     }},
    {"RootHeadCutShort",
     [] {
       Case c;
       std::int32_t root = c.image.node(0);
       c.image.bytes().resize(static_cast<std::size_t>(root) + 3);
       c.image.set_root(root);
       c.walk = c.get = LEXITAB_E_TRUNCATED;
       c.fault_offset = root;
       return c;
     }},
    {"NodeTooSmallForItsChildren",
     [] {
       Case c;
       std::int32_t root = c.image.raw_node(8, 0, 1, {0}, ""s);
       c.image.set_root(root);
       c.key = "a";
       c.walk = c.get = LEXITAB_E_NODE_TOO_SMALL;
       c.fault_offset = root;
       c.fault_value = 8;
       c.fault_value2 = 1;
       return c;
     }},
    {"TooSmallIsSaidBeforePastTheEnd",
     [] {
       // 200 children cannot fit in 100 bytes, and 100 bytes are not there:
       // the lookup reports the size first, right after the head.
       Case c;
       std::int32_t root = c.image.raw_node(100, 0, 200, {}, ""s);
       c.image.set_root(root);
       c.walk = c.get = LEXITAB_E_NODE_TOO_SMALL;
       c.fault_offset = root;
       c.fault_value = 100;
       c.fault_value2 = 200;
       return c;
     }},
    {"NodeRunsPastTheEnd",
     [] {
       Case c;
       std::int32_t root = c.image.raw_node(200, 0, 1, {1030}, "a\0"s);
       c.image.set_root(root);
       c.key = "a";
       c.walk = c.get = LEXITAB_E_TRUNCATED;
       c.fault_offset = root;
       return c;
     }},
    {"NegativeChildOffset",
     [] {
       Case c;
       c.image.set_root(c.image.node(0, {{"a", -7}}));
       c.key = "ab";
       c.walk = c.get = LEXITAB_E_NEGATIVE_OFFSET;
       c.fault_offset = -7;
       return c;
     }},
    {"EmptyLabelsInACycle",
     [] {
       Case c;
       std::int32_t root = c.image.raw_node(7 + 4 + 1, 0, 1, {0}, "\0"s);
       c.image.put_i32(root + NODE_HEAD_SIZE, root);
       c.image.set_root(root);
       c.key = "a";
       c.walk = c.get = LEXITAB_E_EMPTY_LABELS;
       c.fault_offset = root;  // the node whose empty label would be taken next
       return c;
     }},
    {"OverlappingLargeNodesPassTheBudget",
     [] {
       // Two 64 KiB nodes in a cycle: one consuming label, then empty ones.
       Case c;
       std::int32_t first = c.image.size();
       std::int32_t second = first + 7 + 4 + 2;
       c.image.raw_node(MAX_NODE_SIZE, 0, 1, {second}, "a\0"s);
       c.image.raw_node(MAX_NODE_SIZE, 0, 1, {first}, "a\0"s);
       c.image.bytes().resize(c.image.bytes().size() + MAX_NODE_SIZE);
       c.image.set_root(first);
       c.key = std::string(2000, 'a');
       c.walk = c.get = LEXITAB_E_WALK_BUDGET;
       c.fault_value = walk_node_byte_budget(c.image.size());
       return c;
     }},
    {"FoundExactly", [] { return two_levels(4, "text", "ab"); }},
    {"KeyEndsInsideALabel",
     [] {
       Case c = two_levels(4, "text", "a");
       c.get = LEXITAB_NOT_FOUND;  // the node stands for "ab", not "a"
       return c;
     }},
    {"KeyRunsPastTheEntries",
     [] {
       Case c = two_levels(4, "text", "abc");
       c.get = LEXITAB_NOT_FOUND;
       return c;
     }},
    {"NodeWithoutArticle",
     [] {
       Case c = two_levels(4, "text", "");
       c.get = LEXITAB_NOT_FOUND;
       return c;
     }},
    {"FewerLabelsThanChildren",
     [] {
       Case c;
       std::int32_t a = c.image.node(c.image.article("A"));
       c.image.set_root(c.image.raw_node(7 + 8 + 2, 0, 2, {a, a}, "a\0"s));
       c.key = "b";
       c.get = LEXITAB_NOT_FOUND;
       return c;
     }},
    {"NegativeArticleLength",
     [] {
       Case c = two_levels(-5, "", "ab");
       c.article = LEXITAB_E_NEGATIVE_LENGTH;
       c.fault_value = -5;
       return c;
     }},
    {"ArticleTextPastTheEnd",
     [] {
       Case c = two_levels(1000, "short", "ab");
       c.article = LEXITAB_E_TRUNCATED;
       c.fault_offset = DICT_HEADER_SIZE + ARTICLE_LENGTH_SIZE;  // where the text starts
       c.fault_value2 = 1000;
       return c;
     }},
    {"ArticleOffsetNegative",
     [] {
       Case c;
       c.image.set_root(c.image.node(-3));
       c.article = LEXITAB_E_NEGATIVE_OFFSET;
       c.fault_offset = -3;
       return c;
     }},
    {"ArticleLengthFieldPastTheEnd",
     [] {
       Case c;
       std::int32_t root = c.image.node(0);
       c.image.set_root(root);
       std::int32_t at = c.image.size() - 2;
       c.image.put_i32(root + NODE_ARTICLE_OFFSET_AT, at);
       c.article = LEXITAB_E_TRUNCATED;
       c.fault_offset = at;
       return c;
     }},
};

void expect_fault(const Case& c, const lexitab_fault& f, lexitab_status status) {
  EXPECT_EQ(f.status, status);
  if (c.fault_offset != ANY) {
    EXPECT_EQ(f.offset, c.fault_offset);
  }
  if (c.fault_value != ANY) {
    EXPECT_EQ(f.value, c.fault_value);
  }
  if (c.fault_value2 != ANY) {
    EXPECT_EQ(f.value2, c.fault_value2);
  }
  char line[256];
  EXPECT_GT(lexitab_fault_message(&f, line, sizeof line), 0u);
}

class LibraryStatus : public testing::TestWithParam<NamedCase> {};

TEST_P(LibraryStatus, EachStepAnswersAsTheFileDeserves) {
  Case c = GetParam().make();
  const std::string& bytes = c.image.bytes();
  lexitab* dict = nullptr;
  lexitab_fault f{};
  ASSERT_EQ(lexitab_open_memory(bytes.data(), bytes.size(), 0, &dict, &f), c.open);
  if (c.open != LEXITAB_OK) {
    EXPECT_EQ(dict, nullptr);
    expect_fault(c, f, c.open);
    return;
  }
  lexitab_walk_result walk;
  lexitab_status walked = lexitab_walk(dict, c.key.data(), c.key.size(), &walk, &f);
  EXPECT_EQ(walked, c.walk);
  if (c.walk != LEXITAB_OK) expect_fault(c, f, c.walk);
  lexitab_entry entry;
  EXPECT_EQ(lexitab_get(dict, c.key.data(), c.key.size(), &entry, &f), c.get);
  if (walked == LEXITAB_OK && walk.article_offset != 0) {
    std::int32_t length = 0;
    lexitab_status article = lexitab_article_length(dict, walk.article_offset, &length, &f);
    EXPECT_EQ(article, c.article);
    if (c.article != LEXITAB_OK) {
      expect_fault(c, f, c.article);
      char* text = reinterpret_cast<char*>(1);
      std::size_t text_length = 0;
      EXPECT_EQ(lexitab_read_article_alloc(dict, walk.article_offset, &text, &text_length, &f), c.article);
      EXPECT_EQ(text, nullptr);
    }
  } else {
    EXPECT_EQ(c.article, LEXITAB_OK) << "the case expects an article the walk does not reach";
  }
  lexitab_close(dict);
}

INSTANTIATE_TEST_SUITE_P(Files, LibraryStatus, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryWalk, CountsAndPlacesAsTheLookupReports) {
  // root --app--> [app] --le--> [apple]; "apples" runs past, "ap" ends inside "app".
  DictImage image;
  std::int32_t apple_text = image.article("A round fruit.");
  std::int32_t app_text = image.article("Short.");
  std::int32_t apple = image.node(apple_text);
  std::int32_t app = image.node(app_text, {{"le", apple}});
  image.set_root(image.node(0, {{"app", app}}));
  lexitab* dict = nullptr;
  ASSERT_EQ(lexitab_open_memory(image.bytes().data(), image.bytes().size(), 0, &dict, nullptr), LEXITAB_OK);
  struct {
    std::string key;
    std::int32_t node, matched, reads, article;
    int inside;
    lexitab_status get;
  } cases[] = {
      {"apple", apple, 5, 3, apple_text, 0, LEXITAB_OK},
      {"apples", apple, 5, 3, apple_text, 0, LEXITAB_NOT_FOUND},
      {"app", app, 3, 2, app_text, 0, LEXITAB_OK},
      {"ap", app, 2, 2, app_text, 1, LEXITAB_NOT_FOUND},
      {"appl", apple, 4, 3, apple_text, 1, LEXITAB_NOT_FOUND},
      {"b", image.size() - 7 - 4 - 4, 0, 1, 0, 0, LEXITAB_NOT_FOUND},
  };
  for (const auto& c : cases) {
    lexitab_walk_result w;
    ASSERT_EQ(lexitab_walk(dict, c.key.data(), c.key.size(), &w, nullptr), LEXITAB_OK) << c.key;
    EXPECT_EQ(w.node_offset, c.node) << c.key;
    EXPECT_EQ(w.matched, c.matched) << c.key;
    EXPECT_EQ(w.node_reads, c.reads) << c.key;
    EXPECT_EQ(w.article_offset, c.article) << c.key;
    EXPECT_EQ(w.inside_label, c.inside) << c.key;
    lexitab_entry e;
    EXPECT_EQ(lexitab_get(dict, c.key.data(), c.key.size(), &e, nullptr), c.get) << c.key;
    if (c.get == LEXITAB_OK) {
      EXPECT_EQ(e.article_offset, c.article);
    }
  }
  lexitab_close(dict);
}

TEST(LibraryArticle, CallerMemoryTooSmallIsSaidWithTheLengthNeeded) {
  DictImage image;
  std::int32_t text = image.article("with\0inside"s);
  image.set_root(image.node(text));
  lexitab* dict = nullptr;
  ASSERT_EQ(lexitab_open_memory(image.bytes().data(), image.bytes().size(), 0, &dict, nullptr), LEXITAB_OK);
  char small[4] = {'x', 'x', 'x', 'x'};
  std::size_t length = 0;
  lexitab_fault f;
  EXPECT_EQ(lexitab_read_article(dict, text, small, sizeof small, &length, &f), LEXITAB_E_SPACE);
  EXPECT_EQ(length, 11u);
  EXPECT_EQ(std::string(small, 4), "xxxx");  // nothing written
  char room[11];
  ASSERT_EQ(lexitab_read_article(dict, text, room, sizeof room, &length, &f), LEXITAB_OK);
  EXPECT_EQ(std::string(room, length), "with\0inside"s);
  char* copy = nullptr;
  ASSERT_EQ(lexitab_read_article_alloc(dict, text, &copy, &length, &f), LEXITAB_OK);
  EXPECT_EQ(std::string(copy, length + 1), "with\0inside\0"s);
  lexitab_free(copy);
  lexitab_close(dict);
}

TEST(LibraryArguments, NullsAndUnknownFlagsAreRefusedNotFollowed) {
  lexitab* dict = reinterpret_cast<lexitab*>(1);
  EXPECT_EQ(lexitab_open(nullptr, 0, &dict, nullptr), LEXITAB_E_ARGUMENT);
  EXPECT_EQ(dict, nullptr);
  EXPECT_EQ(lexitab_open("/dev/null", 1u << 20, &dict, nullptr), LEXITAB_E_ARGUMENT);
  EXPECT_EQ(lexitab_open("/dev/null", 0, &dict, nullptr), LEXITAB_E_NOT_REGULAR);
  lexitab_fault f;
  EXPECT_EQ(lexitab_open("/nonexistent/x.lexitab", 0, &dict, &f), LEXITAB_E_OPEN);
  EXPECT_EQ(f.value, ENOENT);
  EXPECT_EQ(lexitab_walk(nullptr, "a", 1, nullptr, nullptr), LEXITAB_E_ARGUMENT);
  EXPECT_STRNE(lexitab_strerror(static_cast<lexitab_status>(12345)), "");
  lexitab_close(nullptr);
  lexitab_free(nullptr);
}

// A checksum fault's line names the region that does not match, the entry
// table included.
TEST(FaultMessage, ChecksumFaultsNameTheirRegion) {
  const std::pair<int, const char*> regions[] = {{1, "the node region at"}, {2, "the article region at"},
                                                 {3, "the entry table at"}};
  for (const auto& [which, words] : regions) {
    lexitab_fault f{LEXITAB_E_CHECKSUM, 4096, 100, which};
    char line[256];
    lexitab_fault_message(&f, line, sizeof line);
    EXPECT_NE(std::string(line).find(words), std::string::npos) << line;
  }
}

// A range asked of lexitab_read_bytes that does not lie inside the file,
// however large its length, is refused without a read, and its message
// names the range, never the header of a file that has one.
TEST(LibraryReadBytes, ARangePastTheEndIsRefusedAndSaysWhere) {
  DictImage image;
  image.set_root(image.node(0));
  const auto size = static_cast<std::int64_t>(image.bytes().size());
  lexitab* dict = nullptr;
  ASSERT_EQ(lexitab_open_memory(image.bytes().data(), image.bytes().size(), 0, &dict, nullptr), LEXITAB_OK);
  const std::string past_the_end = "runs past the end of the file (" + std::to_string(size) + " bytes)";
  struct {
    std::int64_t offset;
    std::size_t n;
    lexitab_status status;
    std::string message;
  } cases[] = {
      {0, SIZE_MAX, LEXITAB_E_TRUNCATED, "record at offset 0 " + past_the_end},
      {1, SIZE_MAX - 1, LEXITAB_E_TRUNCATED, "record at offset 1 " + past_the_end},
      {0, static_cast<std::size_t>(size) + 1, LEXITAB_E_TRUNCATED, "record at offset 0 " + past_the_end},
      {size, 1, LEXITAB_E_TRUNCATED, "record at offset " + std::to_string(size) + " " + past_the_end},
      {INT64_MAX, 1, LEXITAB_E_TRUNCATED, "record at offset " + std::to_string(INT64_MAX) + " " + past_the_end},
      {-1, 1, LEXITAB_E_NEGATIVE_OFFSET, "negative offset -1"},
      {0, static_cast<std::size_t>(size), LEXITAB_OK, ""},
      {size, 0, LEXITAB_OK, ""},
  };
  std::string bytes(static_cast<std::size_t>(size), 'x');
  for (const auto& c : cases) {
    lexitab_fault f{};
    char line[256] = "";
    lexitab_status status = lexitab_read_bytes(dict, c.offset, bytes.data(), c.n, &f);
    EXPECT_EQ(status, c.status) << c.offset << " " << c.n;
    if (status != LEXITAB_OK) lexitab_fault_message(&f, line, sizeof line);
    EXPECT_EQ(line, c.message) << c.offset << " " << c.n;
  }
  EXPECT_EQ(bytes, image.bytes());
  lexitab_close(dict);
}

// What a path is, when it is not a regular file; a file shorter than its
// header, the one truncation at offset 0 that is the header's.
TEST(FaultMessage, SaysWhatThePathIsAndWhenTheHeaderIsShort) {
  const std::pair<lexitab_fault, const char*> cases[] = {
      {{LEXITAB_E_NOT_REGULAR, -1, S_IFIFO, 0}, "not a regular file (a FIFO)"},
      {{LEXITAB_E_NOT_REGULAR, -1, S_IFDIR, 0}, "not a regular file (a directory)"},
      {{LEXITAB_E_NOT_REGULAR, -1, S_IFCHR, 0}, "not a regular file (a character device)"},
      {{LEXITAB_E_NOT_REGULAR, -1, 0, 0}, "not a regular file"},
      {{LEXITAB_E_TRUNCATED, 0, 100, 0}, "header is 100 bytes, shorter than 1024"},
      {{LEXITAB_E_TRUNCATED, 0, 5000, 0}, "record at offset 0 runs past the end of the file (5000 bytes)"},
  };
  for (const auto& [fault, words] : cases) {
    char line[256];
    lexitab_fault_message(&fault, line, sizeof line);
    EXPECT_STREQ(line, words);
  }
}

}  // namespace
