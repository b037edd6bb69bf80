// Lingvo DSL: the text decoded from its bytes, a headword line's forms and
// a card body rendered as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/dsl_markup.h"
#include "inputs/entry.h"
#include "inputs/dsl.h"
#include "inputs/text_encoding.h"

namespace {

using namespace std::string_literals;

std::string utf16(const std::u16string& text, bool big_endian) {
  std::string out;
  for (char16_t u : text) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST(DslText, EncodingsByByteOrderMarkOrAsTold) {
  const std::string want = "#NAME \"\xD0\xA1\"\nw\n\t\xF0\x9F\x98\x80 x";
  const std::u16string text = u"#NAME \"\u0421\"\r\nw\r\n\t\U0001F600 x";
  struct Case {
    const char* name;
    std::string bytes, encoding;
  } cases[] = {
      {"UTF-16LE with its mark", "\xFF\xFE"s + utf16(text, false), ""},
      {"UTF-16BE with its mark", "\xFE\xFF"s + utf16(text, true), ""},
      {"UTF-16LE without a mark", utf16(text, false), ""},
      {"UTF-16BE without a mark", utf16(text, true), ""},
      {"UTF-8 with its mark", "\xEF\xBB\xBF"s + want, ""},
      {"UTF-8 without a mark", want, ""},
      {"the mark wins over --encoding", "\xFF\xFE"s + utf16(text, false), "cp1251"},
  };
  for (const auto& c : cases) {
    DslLines lines;
    EXPECT_EQ(dsl_text(c.bytes, c.encoding, "d.dsl", &lines), want) << c.name;
  }
  // A code page goes through the converters MDict's encodings use, which
  // builds without ICU's converters (the static lexitab) lack.
  DslLines lines;
  if (legacy_encodings_available()) {
    EXPECT_EQ(dsl_text("w\n\t\xE1\xE5\xEB\xFB\xE9", "cp1251", "d.dsl", &lines),
              "w\n\t\xD0\xB1\xD0\xB5\xD0\xBB\xD1\x8B\xD0\xB9");
    EXPECT_EQ(dsl_text("w\n\t\xE1", "CP-1251", "d.dsl", &lines), "w\n\t\xD0\xB1");
  }
  EXPECT_EQ(dsl_text(utf16(text, true), "UTF_16BE", "d.dsl", &lines), want);
}

// Comments go, line breaks inside them too, and later lines keep their
// numbers in messages.
TEST(DslText, CommentsGoAndLinesKeepTheirNumbers) {
  DslLines lines;
  std::string text = dsl_text("a{{one\ntwo\n}}b \\{{c}}\nx\n", "", "d.dsl", &lines);
  EXPECT_EQ(text, "ab \\{{c}}\nx\n");
  EXPECT_EQ(lines.line_of(text, text.find('x')), 4u);
}

TEST(DslText, BadTextIsRefusedWithItsLine) {
  struct Case {
    const char* name;
    std::string bytes, encoding, message;
  } cases[] = {
      {"malformed UTF-8", "a\nb\n\xC3(", "", "d.dsl:3: not UTF-8"},
      {"odd UTF-16", "\xFF\xFE" "a\0\n\0b"s, "", "d.dsl:2: UTF-16 text ends in half a character"},
      {"lone surrogate", "\xFF\xFE" "a\0\n\0\x00\xD8x\0"s, "", "d.dsl:2: UTF-16 surrogate without its pair"},
      {"comment never closed", "a\nb {{ c\n", "", "d.dsl:2: comment {{ that never closes"},
      {"unknown encoding", "a", "no-such-encoding", "d.dsl: encoding 'no-such-encoding' "},
  };
  for (const auto& c : cases) {
    DslLines lines;
    try {
      dsl_text(c.bytes, c.encoding, "d.dsl", &lines);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const BuildError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.name << ": " << e.what();
    }
  }
}

TEST(DslHeadword, FormsOfOptionalAndUnsortedParts) {
  struct Case {
    const char* line;
    std::vector<std::string> forms;  // empty: refused
  } cases[] = {
      {"colo(u)r", {"colour", "color"}},
      {"(to) go  {away}", {"to go", "go"}},
      {"{[i]}to{[/i]} be", {"to be"}},
      {"a\\(b\\) \\{c\\} \\\\", {"a(b) {c} \\"}},
      {"[']a[/']bc", {"abc"}},
      {"(a)(b)", {"ab", "b", "a"}},
      {"x(a)(b)(c)(d)(e)(f)", {}},  // six parts, 64 forms: checked below
      {"x(a)(b)(c)(d)(e)(f)(g)", {}},
      {"a(b", {}},
      {"a)b", {}},
      {"a(b(c))", {}},
      {"{a", {}},
      {"a}", {}},
      {"{only unsorted}", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> forms;
    std::string why;
    bool ok = dsl_headword_forms(c.line, &forms, &why);
    if (std::string(c.line) == "x(a)(b)(c)(d)(e)(f)") {
      EXPECT_TRUE(ok) << why;
      EXPECT_EQ(forms.size(), 64u);
      EXPECT_EQ(forms.front(), "xabcdef");
      EXPECT_EQ(forms.back(), "x");
      continue;
    }
    EXPECT_EQ(ok, !c.forms.empty()) << c.line << ": " << why;
    if (ok) {
      EXPECT_EQ(forms, c.forms) << c.line;
    }
  }
}

TEST(DslBody, TagsRenderAsText) {
  struct Case {
    std::vector<std::string_view> lines;
    const char* text;
    std::uint64_t media;
  } cases[] = {
      {{"\t[m1][trn]one[/trn][/m]", "\t[m2][ex][i]an ~ [/i][/ex][/m]"}, "  one\n    an word", 0},
      {{"  [m]a", " [m9]b", "[c red]red[/c] [lang id=1033]en[/lang] [*]more[/*] [p]n[/p] [com]c[/com]"},
       "  a\n                  b\nred en more n c", 0},
      {{"\tsee <<other>> and [ref]third[/ref]", "\t[s]a.wav[/s]", "\t[s]pic.jpg[/s] x [s]b.wav"},
       "see other and third\n x", 3},
      {{"\t\\[b\\] \\~ \\@ \\\\ \\<\\<", "\t[unclosed a << b", "\t^~ ~s", "\t[] [/ x] [b"},
       "[b] ~ @ \\ <<\n[unclosed a << b\nword words\n[] [/ x] [b", 0},
      {{"\t[m1]", "\t  "}, "", 0},
  };
  for (const auto& c : cases) {
    std::string out;
    DslRenderCounts counts;
    render_dsl_body(c.lines, "word", &out, &counts);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(counts.media, c.media) << c.text;
  }
}

// Cards, their headword lines and subentries, and the faults of their
// layout with their lines.
TEST(DslCards, CardsSubentriesAndFaults) {
  std::string text = "#NAME \"N\"\n#INDEX_LANGUAGE \"English\"\n\na\nb\n\tone\n\t@ sub\n\tsubtext\n\t@\n\tafter\nc\n\tthree\n";
  DslHeader header;
  std::vector<std::string> seen;
  read_dsl_cards(text, "d.dsl", DslLines(), &header, [&](const DslCard& card) {
    std::string_view first;
    std::vector<std::string_view> body;
    dsl_card_parts(std::string_view(text).substr(card.at, card.length), &first, &body);
    std::string s = std::to_string(card.line) + ":" + std::string(first) + ":" + std::to_string(card.headword_lines.size());
    for (auto line : body) s += "|" + std::string(line);
    seen.push_back(s);
  });
  EXPECT_EQ(header.name, "N");
  EXPECT_EQ(header.index_language, "English");
  EXPECT_EQ(seen, (std::vector<std::string>{"4:a:2|\tone|\tafter", "7:sub:1|\tsubtext", "11:c:1|\tthree"}));

  struct Case {
    const char* text;
    const char* message;
  } faults[] = {
      {"#NAME \"x\"\n\ttext\n", "d.dsl:2: article text before any headword"},
      {"a\n\tone\nb\n\nc\n", "d.dsl:3: headword 'c' has no article text"},
      {"a\n\t@ sub\n\t@\n\tx\n", "d.dsl:2: subentry 'sub' has no article text"},
  };
  for (const auto& f : faults) {
    try {
      read_dsl_cards(f.text, "d.dsl", DslLines(), &header, [](const DslCard&) {});
      ADD_FAILURE() << f.text << ": accepted";
    } catch (const BuildError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(f.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
