// Text for people: control characters shown as U+FFFD whatever bytes
// surround them, line ends kept, and the same bytes however the text is
// cut into pieces.
#include "query/screen_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct ScreenCase {
  const char* name;
  std::string text;
  bool ends_line;
  std::string shown;
};

const ScreenCase kCases[] = {
    {"PlainTextAsItIs", "caf\xC3\xA9 \xE2\x82\xAC", true, "caf\xC3\xA9 \xE2\x82\xAC"},
    {"LineFeedAndTabStay", "a\tb\nc\n", true, "a\tb\nc\n"},
    {"TitleSequence", "\x1b]0;pwned\x07", true, R + "]0;pwned" + R},
    {"ClipboardSequence", "\x1b]52;c;cHdu\x1b\\", true, R + "]52;c;cHdu" + R + "\\"},
    {"EveryOtherC0AndDel", std::string("\x00\x01\x08\x0b\x0c\x1f\x7f", 7), true, R + R + R + R + R + R + R},
    {"CrBeforeLfIsALineEnd", "a\r\nb", true, "a\r\nb"},
    {"LoneCrWouldOverwriteTheLine", "safe\rEVIL", true, "safe" + R + "EVIL"},
    {"CrBeforeCr", "a\r\r\n", true, "a" + R + "\r\n"},
    {"CrEndingTheText", "a\r", true, "a\r"},
    {"CrEndingANameIsNoLineEnd", "a\r", false, "a" + R},
    {"C1ControlsInUtf8", "\xC2\x9B" "2J\xC2\x80\xC2\x9F", true, R + "2J" + R + R},
    {"OtherCharactersAfterC2Stay", "\xC2\xA0\xC2\xA9\xC2", true, "\xC2\xA0\xC2\xA9\xC2"},
    {"C2BeforeAControl", "\xC2\x1b", true, "\xC2" + R},
    {"BytesThatAreNotUtf8Stay", "caf\xE9 \x9B\x80", true, "caf\xE9 \x9B\x80"},
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class Screen : public testing::TestWithParam<ScreenCase> {};

TEST_P(Screen, WholeAndInEveryTwoPieces) {
  const ScreenCase& c = GetParam();
  EXPECT_EQ(screen_text(c.text, c.ends_line), c.shown);
  for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
    std::string out;
    ScreenText screen;
    screen.append(std::string_view(c.text).substr(0, cut), &out);
    screen.append("", &out);
    screen.append(std::string_view(c.text).substr(cut), &out);
    screen.finish(&out, c.ends_line);
    EXPECT_EQ(out, c.shown) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, Screen, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

}  // namespace
