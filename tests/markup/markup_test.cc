// Markup rendered to plain text: what each kind keeps and drops, character
// references, malformed and hostile markup, and the named entities
// against Python's table of HTML's.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "markup/character_references.h"
#include "markup/markup.h"
#include "keys/utf8.h"
#include "run_program.h"

namespace {

std::string render(std::string_view markup, MarkupKind kind) {
  std::string out;
  render_markup(markup, kind, &out);
  return out;
}

const char* name_of(MarkupKind kind) {
  switch (kind) {
    case MarkupKind::pango:
      return "pango";
    case MarkupKind::html:
      return "html";
    case MarkupKind::xdxf:
      return "xdxf";
  }
  return "?";
}

struct Case {
  MarkupKind kind;
  std::string markup;
  std::string text;
};

void expect_renders(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    EXPECT_EQ(render(c->markup, c->kind), c->text) << name_of(c->kind) << ": " << c->markup;
  }
}

constexpr MarkupKind PANGO = MarkupKind::pango;
constexpr MarkupKind HTML = MarkupKind::html;
constexpr MarkupKind XDXF = MarkupKind::xdxf;

TEST(Markup, TagsGoTheirTextStays) {
  const Case cases[] = {
      {PANGO, "<b>bold</b> and <i>slanted</i>", "bold and slanted"},
      {PANGO, "<span foreground=\"#ff0000\" size='large'>red</span>", "red"},
      {PANGO, "\n    [<i>a kapela</i>]\n\n<b>skladba</b>\n", "\n    [a kapela]\n\nskladba\n"},
      {HTML, "<a href=\"x.html\">link</a> <img src='a.png' alt='picture'>", "link"},
      {HTML, "<a title=\"x > y\" href='a>b'>quoted</a>", "quoted"},
      {HTML, "<A HREF=x>upper</A>", "upper"},
      {HTML, "<!DOCTYPE html><?xml version=\"1.0\"?>text", "text"},
      {HTML, "<!-- a note -->text<!---->", "text"},
      {HTML, "<script>var s = '<b>';</script>before<SCRIPT type=x>1 < 2</sCrIpT >after", "beforeafter"},
      {HTML, "<style>p { color: red }</style>styled", "styled"},
      {XDXF, "<k>word</k>\n<tr>w\xC9\x9C\xCB\x90" "d</tr> <dtrn>slovo</dtrn>", "word\nw\xC9\x9C\xCB\x90" "d slovo"},
      {XDXF, "<![CDATA[<b>&amp;</b>]]> raw", "<b>&amp;</b> raw"},
  };
  expect_renders(std::begin(cases), std::end(cases));
}

TEST(Markup, LineBreaksAndWhiteSpace) {
  const Case cases[] = {
      {HTML, "a<br>b<br/>c<BR />d</br>e", "a\nb\nc\nd\ne"},
      {HTML, "<p>one</p><p>two</p>", "one\ntwo"},
      {HTML, "<div>x</div>\n   <div>y</div>", "x\ny"},
      {HTML, "<ul><li>first</li>\n<li>second</li></ul>", "first\nsecond"},
      {HTML, "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>", "a b\nc"},
      {HTML, "  lots   of\n\n\tspace  ", "lots of space"},
      {HTML, "end of line <br>  next", "end of line\nnext"},
      {HTML, "two<br><br>breaks", "two\n\nbreaks"},
      {HTML, "<pre>  kept\n    as is</pre>  then   collapsed", "  kept\n    as is\nthen collapsed"},
      {HTML, "<h1>Title</h1>body<hr>more", "Title\nbody\nmore"},
      {PANGO, "  spaces\tand\nbreaks  ", "  spaces\tand\nbreaks  "},
      {PANGO, "a<br>b", "a\nb"},
      {XDXF, "<def>one</def><def>two</def>", "one\ntwo"},
      {XDXF, "<k>word</k>\n\ntext", "word\n\ntext"},
      {XDXF, "keeps  its\n  spacing", "keeps  its\n  spacing"},
  };
  expect_renders(std::begin(cases), std::end(cases));
}

TEST(Markup, CharacterReferences) {
  const Case cases[] = {
      {PANGO, "a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;", "a & b <c> \"d\" 'e'"},
      {PANGO, "&amp;#8211; stays a reference", "&#8211; stays a reference"},  // decoded once
      {HTML, "<p>&lt;b&gt;not a tag&lt;/b&gt;</p>", "<b>not a tag</b>"},
      {HTML, "caf&eacute; &euro;5 &nbsp;x", "caf\xC3\xA9 \xE2\x82\xAC" "5 \xC2\xA0x"},
      {HTML, "&#233;&#xE9;&#XE9;&#x1F600;", "\xC3\xA9\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80"},
      {HTML, "&#65;&#x41;&#0000000065;", "AAA"},
      {HTML, "&#150;&#x80;", "\xE2\x80\x93\xE2\x82\xAC"},      // Windows-1252 positions, as browsers do
      {PANGO, "&#150;", "\xEF\xBF\xBD"},                          // a C1 control in XML
      {HTML, "&#129;", "\xEF\xBF\xBD"},                           // a position Windows-1252 leaves empty
      {HTML, "&#0;|&#xD800;|&#x110000;", "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD"},
      {HTML, "&#27;[31m&#x7F;", "\xEF\xBF\xBD[31m\xEF\xBF\xBD"},  // no terminal escapes from references
      {HTML, "&#99999999999999999999;", "\xEF\xBF\xBD"},
      {HTML, "tab&#9;nl&#10;", "tab nl"},                        // white space, collapsed as any
      {PANGO, "tab&#9;nl&#10;", "tab\tnl\n"},
      {HTML, "&unknown; &Amp; AT&T &amp no; &#; &#x; &#12a;", "&unknown; &Amp; AT&T &amp no; &#; &#x; &#12a;"},
      {HTML, "&" + std::string(60, 'a') + ";", "&" + std::string(60, 'a') + ";"},
      {HTML, "&#" + std::string(45, '1') + ";", "&#" + std::string(45, '1') + ";"},
      {HTML, "ends with &", "ends with &"},
      {HTML, "ends with &amp", "ends with &amp"},
  };
  expect_renders(std::begin(cases), std::end(cases));
}

TEST(Markup, MalformedMarkupIsKeptAsText) {
  const Case cases[] = {
      {HTML, "3 < 4 and 5 > 4", "3 < 4 and 5 > 4"},
      {HTML, "x <b never closed", "x <b never closed"},
      {HTML, "<!-- never closed", "<!-- never closed"},
      {HTML, "<![CDATA[ never closed", "<![CDATA[ never closed"},
      {HTML, "<script>never closed", "never closed"},
      {HTML, "<a title='open>text", "text"},       // the quote never closes: a plain character
      {HTML, "<a title=\"x>y\" z<b>bold", "bold"},       // '>' inside a quoted value ends nothing
      {HTML, "<a title=\"x>y\" z", "y\" z"},             // no '>' after the quote: the first '>' ends it
      {HTML, "<a x=\"a>b\" y='c>d", "d"},                // y's quote never closes: a plain character
      {HTML, "</ >x</3>", "</ >x</3>"},
      {HTML, "<", "<"},
      {HTML, "<<b>>", "<>"},
      {PANGO, "a <", "a <"},
      {XDXF, "<k>word", "word"},
  };
  expect_renders(std::begin(cases), std::end(cases));
}

// Text without '<' and '&' is its own rendering where white space is kept.
TEST(Markup, PlainTextPassesThroughUnchanged) {
  std::mt19937 random(11);
  const std::string alphabet = "ab >;\"'=/!\n\t#\xC3\xA9";
  for (int round = 0; round < 300; ++round) {
    std::string text(random() % 50, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    EXPECT_EQ(render(text, PANGO), text);
    EXPECT_EQ(render(text, XDXF), text);
  }
}

// Inputs made to make a careless scanner go back over the same bytes again
// and again: the work stays within a constant times the input (a reference
// may look 40 bytes ahead; a scanner that went back would take thousands
// of times the input here), and the output is never larger than the input.
TEST(Markup, HostileInputTakesLinearWork) {
  const std::size_t size = 200000;
  auto repeat = [&](const std::string& unit) {
    std::string s;
    while (s.size() < size) s += unit;
    return s;
  };
  std::vector<std::string> inputs = {
      repeat("<a "),
      repeat("<a x='"),
      repeat("<a x=\">"),
      repeat("<a x=\"\" y=\"\" "),
      "<a " + repeat(" x=\"1\"") + ">",
      repeat("<!--"),
      repeat("<![CDATA["),
      repeat("<script>"),
      repeat("<script></scrip"),
      repeat("</"),
      repeat("&#"),
      repeat("&#x1111111111"),
      repeat("&abcdefghijklmnopqrstuvwxyzabcdef"),
      repeat("<p><br>"),
      repeat("<h") + "=\"y>\"",  // one '>', inside a quoted value with nothing after it
  };
  std::mt19937 random(5);
  const std::string alphabet = "<>'\"= a/!-&;#x[]";
  for (int round = 0; round < 4; ++round) {
    std::string s(size, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    inputs.push_back(s);
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (MarkupKind kind : {PANGO, HTML, XDXF}) {
      std::string out;
      std::uint64_t work = 0;
      render_markup(inputs[i], kind, &out, &work);
      EXPECT_LE(work, 48 * inputs[i].size()) << "input " << i << " " << name_of(kind);
      EXPECT_LE(out.size(), inputs[i].size()) << "input " << i << " " << name_of(kind);
    }
  }
}

// Every entity of Python's html.entities table (HTML 4's) decodes to its
// character, and names are matched case-sensitively.
TEST(CharacterReferences, NamedEntitiesMatchPythonsTable) {
  RunOptions host;
  host.host_tool = true;
  ProgramResult python = run_program(
      {"python3", "-c",
       "import html.entities as h\nfor n, c in sorted(h.name2codepoint.items()): print(n, c)"},
      host);
  if (python.status != 0) GTEST_SKIP() << "python3 is not available: " << python.err;
  std::istringstream lines(python.out);
  std::string name;
  unsigned long code_point = 0;
  int checked = 0;
  while (lines >> name >> code_point) {
    std::string expected;
    append_utf8(static_cast<char32_t>(code_point), &expected);
    EXPECT_EQ(render("&" + name + ";", HTML), expected) << name;
    EXPECT_EQ(named_entity(name), code_point) << name;
    ++checked;
  }
  EXPECT_EQ(checked, 252);
  EXPECT_EQ(named_entity("apos"), U'\'');
  EXPECT_EQ(named_entity("AMP"), 0u);
  EXPECT_EQ(named_entity("Eacute"), 0xC9u);
  EXPECT_EQ(named_entity("eacute"), 0xE9u);
  EXPECT_EQ(named_entity(""), 0u);
}

TEST(CharacterReferences, Utf8EncodingAtEachLengthBoundary) {
  struct Utf8Case {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {0x7F, "\x7F"},          {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},   {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_utf8(c.code_point, &out);
    EXPECT_EQ(out, c.bytes) << std::hex << static_cast<unsigned long>(c.code_point);
  }
}

}  // namespace
