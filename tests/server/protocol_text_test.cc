// Response bytes: quoting, status lines and text bodies, every line ended
// by CRLF and within the protocol's limit.
#include "server/protocol_text.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct Cut {
  std::string s;
  std::size_t n;
  std::size_t expected;
};

TEST(Utf8Prefix, NeverEndsInsideASequence) {
  const Cut cases[] = {
      {"abc", 5, 3},                  // shorter than asked: all of it
      {"abc", 2, 2},
      {"a\xC3\xA9z", 2, 1},           // é is two bytes: a cut after its lead moves before it
      {"a\xC3\xA9z", 3, 3},
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, 3},  // €€: inside the second euro
      {"\xF0\x9F\x98\x80", 3, 0},     // a four-byte emoji cut anywhere leaves nothing
      {"\x80\x80\x80\x80\x80\x80", 3, 3},  // not UTF-8: bytes count for themselves
  };
  for (const Cut& c : cases) EXPECT_EQ(utf8_prefix(c.s, c.n), c.expected) << c.s << " at " << c.n;
}

TEST(AppendQuoted, EscapesQuotesBackslashesAndControlBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"apple", "\"apple\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"tab\there", "\"tab\\\there\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
  };
  for (const auto& [in, quoted] : cases) {
    std::string out = "x";
    EXPECT_TRUE(append_quoted(out, in));
    EXPECT_EQ(out, "x" + quoted);
  }
  for (std::string line_break : {"a\nb", "a\rb"}) {
    std::string out = "x";
    EXPECT_FALSE(append_quoted(out, line_break));
    EXPECT_EQ(out, "x") << "nothing appended";
  }
}

TEST(AppendStatus, OneLineWithinTheLimit) {
  std::string out;
  append_status(out, 552, "No match");
  EXPECT_EQ(out, "552 No match\r\n");
  out.clear();
  append_status(out, 250, "ok\r\ninjected");
  EXPECT_EQ(out, "250 ok\r\n") << "a line break in the text ends it";
  out.clear();
  append_status(out, 151, std::string(2000, 'x'));
  EXPECT_EQ(out, "151 " + std::string(DICT_LINE_LIMIT - 6, 'x') + "\r\n");
}

struct Body {
  const char* name;
  std::string text;
  std::string wire;
};

void PrintTo(const Body& b, std::ostream* os) { *os << b.name; }

class TextBody : public testing::TestWithParam<Body> {};

TEST_P(TextBody, IsDotStuffedAndEndedByADot) {
  std::string out;
  append_text_body(out, GetParam().text, false);
  EXPECT_EQ(out, GetParam().wire);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextBody,
    testing::Values(Body{"Empty", "", ".\r\n"},
                    Body{"OneLine", "one", "one\r\n.\r\n"},
                    Body{"FinalLineFeedMakesNoEmptyLine", "one\ntwo\n", "one\r\ntwo\r\n.\r\n"},
                    Body{"BlankLinesKept", "one\n\n\ntwo", "one\r\n\r\n\r\ntwo\r\n.\r\n"},
                    Body{"CrLfBecomesOneLineEnd", "one\r\ntwo\r\n", "one\r\ntwo\r\n.\r\n"},
                    Body{"LoneDotIsDoubled", ".\n", "..\r\n.\r\n"},
                    Body{"LeadingDotsDoubledOnce", ".a\n..b\nc.", "..a\r\n...b\r\nc.\r\n.\r\n"},
                    Body{"ALineOfTwoDots", "..", "...\r\n.\r\n"},
                    Body{"ControlsShownAsReplacement", "\x1b]0;title\x07 \xC2\x9B" "2J\n",
                         "\xEF\xBF\xBD]0;title\xEF\xBF\xBD \xEF\xBF\xBD" "2J\r\n.\r\n"},
                    Body{"LoneCrShownFinalCrDropped", "a\rb\r", "a\xEF\xBF\xBD" "b\r\n.\r\n"},
                    Body{"LineOfTheLimitEndedByCrLf", std::string(DICT_TEXT_LINE_MAX, 'x') + "\r\n",
                         std::string(DICT_TEXT_LINE_MAX, 'x') + "\r\n.\r\n"}),
    [](const testing::TestParamInfo<Body>& info) { return std::string(info.param.name); });

TEST(TextBodyLimits, MimeHeaderComesFirst) {
  std::string out;
  append_text_body(out, "text", true);
  EXPECT_EQ(out, "Content-type: text/plain; charset=utf-8\r\nContent-transfer-encoding: 8bit\r\n\r\ntext\r\n.\r\n");
}

// Splits a body back into its lines, checking each end and length.
std::vector<std::string> wire_lines(const std::string& wire) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < wire.size();) {
    std::size_t end = wire.find("\r\n", at);
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos) break;
    EXPECT_LE(end + 2 - at, DICT_LINE_LIMIT);
    lines.push_back(wire.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(TextBodyLimits, LongLinesBreakAfterASpaceAndRejoin) {
  std::string line;
  while (line.size() < 3000) line += "lorem ipsum ";
  std::string out;
  append_text_body(out, line, false);
  std::vector<std::string> lines = wire_lines(out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.back(), ".");
  std::string rejoined;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].back(), ' ') << "piece " << i << " breaks after a space";
    rejoined += lines[i];
  }
  EXPECT_EQ(rejoined, line);
}

TEST(TextBodyLimits, LongLinesWithoutSpacesBreakBetweenCharacters) {
  std::string line;
  for (int i = 0; i < 700; ++i) line += "\xC3\xA9";  // 1400 bytes of é
  line = "." + line;
  std::string out;
  append_text_body(out, line, false);
  std::vector<std::string> lines = wire_lines(out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 2), "..") << "the first piece begins with a dot and is stuffed";
  std::string rejoined = lines[0].substr(1) + lines[1];
  EXPECT_EQ(rejoined, line);
  EXPECT_EQ(utf8_prefix(lines[0], lines[0].size() - 1), lines[0].size() - 2) << "ends after a whole é";
}

TEST(TextBodyLimits, EveryPieceIsStuffedWhenItBeginsWithADot) {
  std::string line = std::string(DICT_TEXT_LINE_MAX, 'x') + ".tail";
  std::string out;
  append_text_body(out, line, false);
  EXPECT_EQ(out, std::string(DICT_TEXT_LINE_MAX, 'x') + "\r\n..tail\r\n.\r\n");
}

// An article is sent as it is read, a piece at a time: wherever the pieces
// end (inside a CRLF, a C1 control, a line at the limit or past it), the
// body is the one the whole text gives.
TEST(TextBodyLimits, PiecesGiveTheBytesOfTheWhole) {
  std::string text = ".first\r\n";
  for (std::size_t n : {DICT_TEXT_LINE_MAX - 1, DICT_TEXT_LINE_MAX, DICT_TEXT_LINE_MAX + 1, DICT_TEXT_LINE_MAX + 2}) {
    text += std::string(n, 'x') + "\r\n" + std::string(n, 'y') + "\n";
  }
  std::string spaced;
  while (spaced.size() < 2500) spaced += "lorem \x1b[31m ipsum\r";
  text += spaced + "\n." + std::string(3000, 'z') + "\xC2\x9B\xC2\xA0\r";
  std::string whole;
  append_text_body(whole, text, false);

  auto in_pieces = [&text](const std::vector<std::size_t>& cuts) {
    std::string out;
    ::TextBody body;
    body.begin(out, false);
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
      body.append(out, std::string_view(text).substr(at, cut - at));
      at = cut;
    }
    body.append(out, std::string_view(text).substr(at));
    body.finish(out);
    return out;
  };
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    ASSERT_EQ(in_pieces({cut}), whole) << "cut at " << cut;
  }
  for (std::size_t size : {1u, 2u, 3u, 7u, 1021u, 1022u, 1023u, 4096u}) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = size; at < text.size(); at += size) cuts.push_back(at);
    EXPECT_EQ(in_pieces(cuts), whole) << "pieces of " << size;
  }
}

}  // namespace
