// The lookup program as a user runs it: dictionary files laid out byte by
// byte, the exact standard output, an empty standard error and the status
// the shell sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dict_image.h"
#include "lookup/run_lookup.h"
#include "run_program.h"

namespace {

using namespace std::string_literals;

const char* const kDict = "{dict}";  // stands for the written file's path

// Every run is held to this much address space: no file here justifies
// more, so a length taken on trust from a corrupt file shows as a failure.
constexpr unsigned long long kLookupMemoryCap = 64ull << 20;

std::string echo(const std::string& path, const std::string& key) {
  return "dict filename is '" + path + "' search string is '" + key +
         "' search string length is '" + std::to_string(key.size()) + "'\n";
}

std::string found(int matched, int reads, std::int32_t offset, const std::string& size,
                  const std::string& text) {
  return "Found " + std::to_string(matched) + " chars match, disk accessed " +
         std::to_string(reads) + " times, offset is " + std::to_string(offset) +
         "\nArticle size: " + size + "\nArticle is:\n" + text;
}

std::string not_found(const std::string& key) { return "String '" + key + "' wasn't found\n"; }

// What one run should do. `args` follow the program name; "{dict}" in
// args and in `out` is replaced by the dictionary's path.
struct Scenario {
  DictImage image;
  std::vector<std::string> args;
  std::string out;
  int status;
};

// root --app--> [app] --le--> [apple]
//                     --ly--> [apply]
//      --banana--> [banana, no article] --s--> [bananas]
struct Fruit {
  DictImage image;
  std::int32_t apple, app, apply, bananas;
  std::int32_t root;
  Fruit() {
    apple = image.article("A round fruit.");
    app = image.article("Short for application.");
    apply = image.article("To put to use.");
    bananas = image.article("More than one banana.");
    std::int32_t n_apple = image.node(apple);
    std::int32_t n_apply = image.node(apply);
    std::int32_t n_app = image.node(app, {{"le", n_apple}, {"ly", n_apply}});
    std::int32_t n_bananas = image.node(bananas);
    std::int32_t n_banana = image.node(0, {{"s", n_bananas}});
    root = image.node(0, {{"app", n_app}, {"banana", n_banana}});
    image.set_root(root);
  }
};

Scenario fruit(const std::string& key, std::function<std::string(const Fruit&)> out) {
  Fruit f;
  return {f.image, {kDict, key}, echo(kDict, key) + out(f), 0};
}

// A root with one article and the given children; the walk's start.
Scenario one_level(const std::string& key, std::vector<ImageChild> labels_to_articles,
                   std::string root_text, std::function<std::string(std::int32_t)> out) {
  DictImage image;
  std::int32_t root_article = root_text.empty() ? 0 : image.article(root_text);
  std::vector<ImageChild> children;
  for (auto& c : labels_to_articles) {
    std::int32_t art = image.article(c.label + " article");
    children.push_back({c.label, image.node(art)});
  }
  image.set_root(image.node(root_article, children));
  return {image, {kDict, key}, echo(kDict, key) + out(root_article), 0};
}

struct CliCase {
  const char* name;
  std::function<Scenario()> make;
};

std::string usage() { return "Usage:\n<program> <lexitab file> <search string>\n"; }

const CliCase kCases[] = {
    // The walk and its results.
    {"WalkThroughAppleTakesThreeNodeReads",
     [] { return fruit("apple", [](const Fruit& f) { return found(5, 3, f.apple, "14", "A round fruit."); }); }},
    {"InnerNodeArticle",
     [] { return fruit("app", [](const Fruit& f) { return found(3, 2, f.app, "22", "Short for application."); }); }},
    {"StringEndingInsideLabelTakesThatChild",
     [] { return fruit("ap", [](const Fruit& f) { return found(2, 2, f.app, "22", "Short for application."); }); }},
    {"StringRunningPastEntriesGetsDeepestArticle",
     [] { return fruit("applesauce", [](const Fruit& f) { return found(5, 3, f.apple, "14", "A round fruit."); }); }},
    {"SecondChildOfInnerNode",
     [] { return fruit("apply", [](const Fruit& f) { return found(5, 3, f.apply, "14", "To put to use."); }); }},
    {"NoLabelFitsAtRootWithoutArticle",
     [] { return fruit("apricot", [](const Fruit&) { return not_found("apricot"); }); }},
    {"NodeWithoutArticleIsNotFoundEvenBelowArticles",
     [] { return fruit("banana", [](const Fruit&) { return not_found("banana"); }); }},
    {"ChildBelowArticlelessNode",
     [] { return fruit("bananas", [](const Fruit& f) { return found(7, 3, f.bananas, "21", "More than one banana."); }); }},
    {"EmptySearchStringWithoutRootArticle",
     [] { return fruit("", [](const Fruit&) { return not_found(""); }); }},
    {"EmptySearchStringGetsRootArticle",
     [] { return one_level("", {{"a", 0}}, "root text", [](std::int32_t r) { return found(0, 1, r, "9", "root text"); }); }},
    {"FirstLabelInStoredOrderWins",
     [] {
       DictImage image;
       std::int32_t ab = image.article("via ab");
       std::int32_t abc = image.article("via abc");
       std::int32_t n_ab = image.node(ab);
       std::int32_t n_abc = image.node(abc);
       std::int32_t root = image.node(0, {{"ab", n_ab}, {"abc", n_abc}});
       image.set_root(root);
       return Scenario{image, {kDict, "abc"}, echo(kDict, "abc") + found(2, 2, ab, "6", "via ab"), 0};
     }},
    {"NoCreditForPartlyAgreeingLabel",
     [] { return one_level("abz", {{"abc", 0}}, "at root", [](std::int32_t r) { return found(0, 1, r, "7", "at root"); }); }},
    {"ThreeOrMoreArgumentsUseTheFirstTwo",
     [] {
       Scenario s = fruit("apple", [](const Fruit& f) { return found(5, 3, f.apple, "14", "A round fruit."); });
       s.args.push_back("extra");
       return s;
     }},
    {"ArticleOfLengthZero",
     [] {
       DictImage image;
       std::int32_t a = image.article("");
       image.set_root(image.node(0, {{"a", image.node(a)}}));
       return Scenario{image, {kDict, "a"}, echo(kDict, "a") + found(1, 2, a, "0", ""), 0};
     }},
    {"ArticleWithNulPrintsUpToIt",
     [] {
       DictImage image;
       std::int32_t a = image.article("ab\0cd"s);
       image.set_root(image.node(0, {{"a", image.node(a)}}));
       return Scenario{image, {kDict, "a"}, echo(kDict, "a") + found(1, 2, a, "5", "ab"), 0};
     }},
    {"NonAsciiBytesAreMatchedRaw",
     [] {
       DictImage image;
       std::int32_t a = image.article("caf\xC3\xA9 article");
       image.set_root(image.node(0, {{"caf\xC3\xA9", image.node(a)}, {"cafe", image.node(0)}}));
       return Scenario{image, {kDict, "caf\xC3\xA9"}, echo(kDict, "caf\xC3\xA9") + found(5, 2, a, "13", "caf\xC3\xA9 article"), 0};
     }},
    {"LabelLoopThatConsumesBytesEndsWithTheString",
     [] {
       DictImage image;
       std::int32_t root = image.raw_node(7 + 4 + 2, 0, 1, {0}, "a\0"s);
       image.put_i32(root + NODE_HEAD_SIZE, root);  // the child is the root again
       image.set_root(root);
       return Scenario{image, {kDict, "aaaa"}, echo(kDict, "aaaa") + not_found("aaaa"), 0};
     }},

    // Arguments, opening and the version.
    {"NoArguments", [] { return Scenario{DictImage(), {}, usage(), 253}; }},
    {"OneArgument", [] { return Scenario{DictImage(), {kDict}, usage(), 253}; }},
    {"MissingFile",
     [] {
       return Scenario{DictImage(), {"/nonexistent/dir/x.lexitab", "a"},
                       echo("/nonexistent/dir/x.lexitab", "a") + "Failed to open file: /nonexistent/dir/x.lexitab", 255};
     }},
    {"VersionBytesSwappedAreRefused",
     [] {
       DictImage image(1, 0);
       image.set_root(image.node(0));
       return Scenario{image, {kDict, "a"}, echo(kDict, "a") + "Unsupported dictionary version: 0.1", 252};
     }},
    {"VersionTwoIsRefused",
     [] {
       DictImage image(0, 2);
       image.set_root(image.node(0));
       return Scenario{image, {kDict, "a"}, echo(kDict, "a") + "Unsupported dictionary version: 2.0", 252};
     }},
    {"VersionOneDotOneIsRefused",
     [] {
       DictImage image(1, 1);
       return Scenario{image, {kDict, "a"}, echo(kDict, "a") + "Unsupported dictionary version: 1.1", 252};
     }},

    // Reads and seeks that fail.
    {"FileShorterThanHeader",
     [] {
       DictImage image;
       image.bytes().resize(100);
       return Scenario{image, {kDict, "a"}, echo(kDict, "a") + "Error reading: ferror=0 feof=1 fpos=100", 254};
     }},
    {"HeaderOnlyRootPastEnd",
     [] {
       DictImage image;
       image.set_root(5000);
       return Scenario{image, {kDict, "a"}, echo(kDict, "a") + "Error reading: ferror=0 feof=1 fpos=5000", 254};
     }},
    {"NegativeRootOffsetIsRefusedBySeek",
     [] {
       DictImage image;
       image.set_root(-5);
       return Scenario{image, {kDict, "a"}, echo(kDict, "a") + "Error seeking: ferror=0 feof=0 fpos=-5", 254};
     }},
    {"ChildOffsetPastEnd",
     [] {
       DictImage image;
       image.set_root(image.node(0, {{"a", 9999}}));
       return Scenario{image, {kDict, "a"}, echo(kDict, "a") + "Error reading: ferror=0 feof=1 fpos=9999", 254};
     }},
    {"ChildOffsetNegative",
     [] {
       DictImage image;
       image.set_root(image.node(0, {{"a", -2147483647 - 1}}));
       return Scenario{image, {kDict, "a"}, echo(kDict, "a") + "Error seeking: ferror=0 feof=0 fpos=-2147483648", 254};
     }},
    {"ArticleOffsetAtTheLargestOffset",
     [] {
       DictImage image;
       image.set_root(image.node(2147483647));
       return Scenario{image, {kDict, ""},
                       echo(kDict, "") + "Found 0 chars match, disk accessed 1 times, offset is 2147483647\n" +
                           "Error reading: ferror=0 feof=1 fpos=2147483647", 254};
     }},
    {"NodeEndingPastEndOfFile",
     [] {
       DictImage image;
       std::int32_t root = image.raw_node(200, 0, 1, {1030}, "a\0"s);
       image.set_root(root);
       return Scenario{image, {kDict, "a"}, echo(kDict, "a") + "Error reading: ferror=0 feof=1 fpos=" + std::to_string(image.size()), 254};
     }},
    {"ArticleRecordCutShort",
     [] {
       DictImage image;
       std::int32_t root = image.node(0, {{"a", 0}});
       std::int32_t child = image.node(image.size() + 7);  // points at its own end
       image.put_i32(root + NODE_HEAD_SIZE, child);
       image.bytes() += "\x05\x00"s;  // half a length field
       image.set_root(root);
       return Scenario{image, {kDict, "a"},
                       echo(kDict, "a") + "Found 1 chars match, disk accessed 2 times, offset is " +
                           std::to_string(child + 7) + "\nError reading: ferror=0 feof=1 fpos=" + std::to_string(image.size()), 254};
     }},

    // Malformed files: each ends in order, with status 254.
    {"EmptyLabelLoopIsStopped",
     [] {
       DictImage image;
       std::int32_t root = image.raw_node(7 + 4 + 1, 0, 1, {0}, "\0"s);
       image.put_i32(root + NODE_HEAD_SIZE, root);
       image.set_root(root);
       return Scenario{image, {kDict, "a"},
                       echo(kDict, "a") + "Error walking: too many empty labels in a row at offset=" + std::to_string(root), 254};
     }},
    // Nodes that each claim the largest size and overlap, in a cycle of
    // empty labels closed by one label 'a': every 'a' of the search string
    // would cost a full run of large node reads. The walk stops once its
    // node bytes pass the file's size plus one such run.
    {"OverlappingNodesGoingRoundAreStopped",
     [] {
       DictImage image;
       constexpr int kCycle = EMPTY_STEP_LIMIT + 1;  // node 0 takes 'a', the others an empty label
       constexpr int kSlot = NODE_HEAD_SIZE + CHILD_OFFSET_SIZE + 2;
       const std::int32_t first = image.size();
       for (int i = 0; i < kCycle; ++i) {
         std::int32_t next = first + kSlot * ((i + 1) % kCycle);
         image.raw_node(MAX_NODE_SIZE, 0, 1, {next}, i == 0 ? "a\0"s : "\0\0"s);
       }
       image.bytes().resize(static_cast<std::size_t>(first + kSlot * (kCycle - 1) + MAX_NODE_SIZE), '\0');
       image.set_root(first);
       // Loads go round the cycle from node 0; the first load that takes
       // the bytes read past the budget is the one reported.
       const long long budget = image.size() + (EMPTY_STEP_LIMIT + 1LL) * MAX_NODE_SIZE;
       long long loads = budget / MAX_NODE_SIZE + 1;
       std::int32_t stopped_at = first + kSlot * static_cast<std::int32_t>((loads - 1) % kCycle);
       return Scenario{image, {kDict, "aaaa"},
                       echo(kDict, "aaaa") + "Error walking: more than " + std::to_string(budget) +
                           " node bytes read at offset=" + std::to_string(stopped_at), 254};
     }},
    {"EmptyLabelChainUpToTheLimitIsWalked",
     [] {
       DictImage image;
       std::int32_t art = image.article("deep");
       std::int32_t below = image.node(0, {{"x", image.node(art)}});
       for (int i = 0; i < EMPTY_STEP_LIMIT; ++i) below = image.node(0, {{"", below}});
       image.set_root(below);
       return Scenario{image, {kDict, "x"}, echo(kDict, "x") + found(1, EMPTY_STEP_LIMIT + 2, art, "4", "deep"), 0};
     }},
    {"NodeSizeTooSmallForItsChildren",
     [] {
       DictImage image;
       std::int32_t root = image.raw_node(10, 0, 1, {1024}, "a\0"s);
       image.set_root(root);
       return Scenario{image, {kDict, "a"},
                       echo(kDict, "a") + "Error reading node: node_size=10 too small for child_count=1 at offset=" + std::to_string(root), 254};
     }},
    {"NegativeArticleLength",
     [] {
       DictImage image;
       std::int32_t a = image.article_with_length(-1, "xyz");
       image.set_root(image.node(a));
       return Scenario{image, {kDict, ""},
                       echo(kDict, "") + "Found 0 chars match, disk accessed 1 times, offset is " + std::to_string(a) +
                           "\nArticle size: -1\nError reading article: negative article_length at offset=" + std::to_string(a), 254};
     }},
    {"ArticleLengthBeyondTheFileDoesNotAllocateIt",
     [] {
       DictImage image;
       std::int32_t a = image.article_with_length(2147483647, "only this");
       image.set_root(image.node(a));
       return Scenario{image, {kDict, ""},
                       echo(kDict, "") + "Found 0 chars match, disk accessed 1 times, offset is " + std::to_string(a) +
                           "\nArticle size: 2147483647\nError reading: ferror=0 feof=1 fpos=" + std::to_string(image.size()), 254};
     }},
    {"MissingLabelsDoNotFit",
     [] {
       DictImage image;
       std::int32_t art = image.article("should not be reached");
       std::int32_t child = image.node(art);
       std::int32_t root = image.raw_node(7 + 8 + 2, 0, 2, {child, child}, "a\0"s);
       image.set_root(root);
       return Scenario{image, {kDict, "b"}, echo(kDict, "b") + not_found("b"), 0};
     }},
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class LookupCli : public testing::TestWithParam<CliCase> {
 protected:
  void SetUp() override { dir_ = make_scratch_dir(); }
  void TearDown() override { remove_tree(dir_); }
  std::string dir_;
};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

TEST_P(LookupCli, PrintsExactlyAndExitsWithItsStatus) {
  Scenario s = GetParam().make();
  std::string path = dir_ + "/test.lexitab";
  s.image.write(path);
  std::vector<std::string> argv{LOOKUP_BINARY};
  for (const auto& a : s.args) argv.push_back(replace_all(a, kDict, path));
  RunOptions capped;
  capped.address_space = kLookupMemoryCap;
  ProgramResult r = run_program(argv, capped);
  EXPECT_EQ(r.out, replace_all(s.out, kDict, path));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, s.status);
}

INSTANTIATE_TEST_SUITE_P(Runs, LookupCli, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Output that cannot be written is a failure, not a finished lookup.
TEST(LookupOutput, UnwritableStandardOutputIsNotSuccess) {
  std::string dir = make_scratch_dir();
  Fruit f;
  f.image.write(dir + "/d.lexitab");
  RunOptions to_full_disk;
  to_full_disk.stdout_path = "/dev/full";
  for (const char* key : {"apple", "apricot"}) {
    ProgramResult r = run_program({LOOKUP_BINARY, dir + "/d.lexitab", key}, to_full_disk);
    EXPECT_EQ(r.status, 254) << key;
    EXPECT_EQ(r.err, "") << key;
  }
  remove_tree(dir);
}

// A file past 2 GiB (sparse: its gap costs no disk): nodes just below
// 2^31 - 1 and articles whose text crosses 2^31, one of them cut short by
// the end of the file. Catches offsets held in a 32-bit long or an
// unsigned slip, a stream without large-file support (whose position past
// 2^31 - 1 cannot be told), and a field decoded in host order.
TEST(LookupOffsets, NodesAndArticlesNearTheLargestOffset) {
  std::string dir = make_scratch_dir();
  std::string path = dir + "/far.lexitab";
  const std::int32_t whole_at = 2147483000, cut_at = 2147483100;
  // The cut article's text runs into the whole one's record and on past the
  // end of the file, which the whole one's text ends.
  const std::int32_t whole_text_at = 2147483600, cut_text_at = 2147483500;
  DictImage head;
  head.set_root(head.node(0, {{"a", whole_at}, {"b", cut_at}}));
  // The far pieces are laid out after a header of their own and cut out.
  DictImage pieces;
  auto piece = [&](std::int32_t start) { return pieces.bytes().substr(static_cast<std::size_t>(start)); };
  std::string whole_node = piece(pieces.node(whole_text_at));
  std::string cut_node = piece(pieces.node(cut_text_at));
  std::string whole_text = piece(pieces.article(std::string(100, 'z')));
  std::string cut_text = piece(pieces.article_with_length(500, ""));

  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(head.bytes().data(), 1, head.bytes().size(), f);
  for (auto [at, bytes] : {std::pair{whole_at, whole_node}, {cut_at, cut_node}, {cut_text_at, cut_text},
                           {whole_text_at, whole_text}}) {
    ASSERT_EQ(fseeko(f, at, SEEK_SET), 0);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  }
  ASSERT_EQ(std::fclose(f), 0);
  const long long end = whole_text_at + 4LL + 100;

  ProgramResult whole = run_program({LOOKUP_BINARY, path, "a"});
  ProgramResult cut = run_program({LOOKUP_BINARY, path, "b"});
  remove_tree(dir);
  EXPECT_EQ(whole.out, echo(path, "a") + found(1, 2, whole_text_at, "100", std::string(100, 'z')));
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(cut.out, echo(path, "b") + "Found 1 chars match, disk accessed 2 times, offset is " +
                         std::to_string(cut_text_at) + "\nArticle size: 500\nError reading: ferror=0 feof=1 fpos=" +
                         std::to_string(end));
  EXPECT_EQ(cut.status, 254);
  EXPECT_EQ(whole.err + cut.err, "");
}

// An article the file really holds, but more than memory allows: the
// allocation fails and the run ends in order.
TEST(LookupOutput, FailedAllocationIsAnIoError) {
  if (!memory_caps_apply()) GTEST_SKIP() << "memory caps do not apply under an emulator or a sanitizer";
  std::string dir = make_scratch_dir();
  DictImage image;
  const std::int32_t length = 96 << 20;
  std::int32_t root = image.node(0);
  std::int32_t a = image.article_with_length(length, "");
  image.put_i32(root + NODE_ARTICLE_OFFSET_AT, a);
  image.set_root(root);
  image.write(dir + "/big.lexitab");
  // The text is a hole in a sparse file: all there, nothing written.
  std::filesystem::resize_file(dir + "/big.lexitab", static_cast<std::uintmax_t>(image.size()) + length);
  RunOptions capped;
  capped.address_space = kLookupMemoryCap;
  ProgramResult r = run_program({LOOKUP_BINARY, dir + "/big.lexitab", ""}, capped);
  remove_tree(dir);
  EXPECT_EQ(r.out, echo(dir + "/big.lexitab", "") + "Found 0 chars match, disk accessed 1 times, offset is " +
                       std::to_string(a) + "\nArticle size: " + std::to_string(length) +
                       "\nError allocating article: article_length=" + std::to_string(length));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 254);
}

}  // namespace
