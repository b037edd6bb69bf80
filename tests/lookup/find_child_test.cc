// The child label matcher on label areas laid out by hand.
#include "lookup/find_child.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plain_find_label.h"

namespace {

struct MatchCase {
  const char* name;
  std::string labels;  // the label area exactly as loaded, NULs included
  int child_count;
  std::string rest;
  int expected_index;
  int expected_matched;  // -1: left untouched
  std::string stale = "";  // bytes left in the record past the area by an earlier node
};

IndexNode* load(const MatchCase& c) {
  static IndexNode node;
  std::memset(node.labels, 'z', sizeof node.labels);
  node.child_count = static_cast<std::uint8_t>(c.child_count);
  node.node_size = static_cast<std::uint16_t>(NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * c.child_count +
                                              static_cast<int>(c.labels.size()));
  std::memcpy(node.labels, c.labels.data(), c.labels.size());
  std::memcpy(node.labels + c.labels.size(), c.stale.data(), c.stale.size());
  return &node;
}

using namespace std::string_literals;

const MatchCase kCases[] = {
    {"FirstLabelUsedUpWins", "ab\0abcd\0"s, 2, "abc", 0, 2},
    {"SearchStringEndsInsideLabel", "abcd\0"s, 1, "ab", 0, 2},
    {"LaterLabelFitsWhenEarlierDiffers", "abd\0abc\0"s, 2, "abc", 1, 3},
    {"ExactLabelBeforeItsPrefix", "abc\0ab\0"s, 2, "abc", 0, 3},
    {"EmptyLabelFitsAtOnce", "\0x\0"s, 2, "x", 0, 0},
    {"NoChildren", ""s, 0, "a", -1, -1},
    {"NoCreditForPartlyAgreeing", "abc\0"s, 1, "abz", -1, -1},
    {"DifferenceInFirstByte", "b\0c\0"s, 2, "a", -1, -1},
    {"BytesAboveSeventyFAreCompared", "\xC3\xA9t\xC3\xA9\0"s, 1, "\xC3\xA9t\xC3\xA9s", 0, 5},
    {"HighByteIsNotNul", "\xFF\0"s, 1, "\x7F", -1, -1},
    {"LabelsPastChildCountAreIgnored", "a\0b\0"s, 1, "b", -1, -1},
    {"MissingLabelsDoNotFit", "a\0"s, 3, "b", -1, -1},
    {"StaleBytesPastTheAreaAreNotLabels", "a\0"s, 2, "cd", -1, -1, "cd\0"s},
    {"UnterminatedLastLabelEndsAtAreaEnd", "x\0abc"s, 2, "abcd", 1, 3, "d\0"s},
    {"UnterminatedLabelStillFitsAShorterRest", "abc"s, 1, "ab", 0, 2},
    {"UnterminatedLabelThatDiffers", "abx"s, 1, "abc", -1, -1, "\0"s},
    {"EmptyAreaWithChildren", ""s, 2, "a", -1, -1, "a\0"s},
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class FindChild : public testing::TestWithParam<MatchCase> {};

TEST_P(FindChild, ChoosesTheFirstFittingLabel) {
  const MatchCase& c = GetParam();
  const IndexNode* node = load(c);
  std::int32_t matched = -1;
  std::int32_t index = find_child(node, reinterpret_cast<const unsigned char*>(c.rest.data()),
                                  static_cast<std::int32_t>(c.rest.size()), &matched);
  EXPECT_EQ(index, c.expected_index);
  EXPECT_EQ(matched, c.expected_matched);
}

INSTANTIATE_TEST_SUITE_P(Labels, FindChild, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindChildBounds, MalformedNodeSizeYieldsNoChild) {
  static IndexNode node;
  std::memcpy(node.labels, "a\0", 2);
  node.child_count = 2;
  node.node_size = 9;  // smaller than its two child offsets
  std::int32_t matched = 7;
  EXPECT_EQ(find_child(&node, reinterpret_cast<const unsigned char*>("a"), 1, &matched), -1);
  EXPECT_EQ(matched, 7);
}

TEST(FindChildBounds, FullAreaOfTheLargestNodeStaysInside) {
  // A single label filling the largest label area, without its NUL.
  static IndexNode node;
  int area = MAX_NODE_SIZE - NODE_HEAD_SIZE - CHILD_OFFSET_SIZE;
  std::memset(node.labels, 'q', LABEL_AREA_SIZE);
  node.child_count = 1;
  node.node_size = MAX_NODE_SIZE;
  std::string rest(static_cast<std::size_t>(area) + 10, 'q');
  std::int32_t matched = -1;
  EXPECT_EQ(find_child(&node, reinterpret_cast<const unsigned char*>(rest.data()),
                       static_cast<std::int32_t>(rest.size()), &matched),
            0);
  EXPECT_EQ(matched, area);
}

// The matcher passes over labels eight bytes at a time: label areas made
// of few distinct bytes and short labels put NULs, empty labels and the
// string's first byte at every place of a word, the child count and the
// area's end in the middle of one. Each area sits at the end of a buffer of
// exactly its size, so that a read past it shows under AddressSanitizer.
TEST(FindChildWordAtATime, DecidesAsThePlainScanOnSeededAreas) {
  std::mt19937 random(20261209);
  const unsigned char bytes[] = {'a', 'a', 'b', 'c', 0, 0, 0xFF};
  int disagreements = 0;
  for (int n = 0; n < 200000 && disagreements < 5; ++n) {
    std::vector<unsigned char> area(random() % 48);
    for (unsigned char& b : area) b = bytes[random() % sizeof bytes];
    std::vector<unsigned char> rest(1 + random() % 4);
    for (unsigned char& b : rest) b = bytes[random() % 4];
    int child_count = static_cast<int>(random() % 24);
    std::int32_t want_matched = -1, got_matched = -1;
    std::int32_t want = plain_find_label(area.data(), static_cast<int>(area.size()), child_count, rest.data(),
                                         static_cast<std::int32_t>(rest.size()), &want_matched);
    std::int32_t got = find_label(area.data(), static_cast<int>(area.size()), child_count, rest.data(),
                                  static_cast<std::int32_t>(rest.size()), &got_matched);
    if (got != want || got_matched != want_matched) {
      ++disagreements;
      ADD_FAILURE() << "area " << testing::PrintToString(area) << " children " << child_count << " rest "
                    << testing::PrintToString(rest) << ": " << got << "/" << got_matched << " where the plain scan gives "
                    << want << "/" << want_matched;
    }
  }
}

}  // namespace
