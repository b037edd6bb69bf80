// DSL, XDXF and the formats read through pyglossary, through lexitab build:
// what pyglossary reads of the same file the build reads alike (headwords
// equal, texts equal once markup and white space are evened out), what
// pyglossary does not read is held to its text here, damaged files are
// refused with their file, line and reason, and every headword built is
// found with its text by lookup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "build_fixture.h"
#include "inputs/dict_text.h"
#include "inputs/xdxf.h"
#include "oracle.h"
#include "run_program.h"
#ifdef TEST_WITH_ZLIB
#include <zlib.h>
#endif

namespace {

using namespace std::string_literals;
using Entries = std::map<std::string, std::string>;  // headword: article

// lexitab build runs pyglossary as a program of its own.
bool pyglossary_runs() { return programs_can_fork_and_thread() && host_tool_runs({"pyglossary", "--version"}); }

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Lines `names<TAB>text`, each name of `names` (apart by `bar`, when not
// 0) an entry with the text; lines starting with "##" left out.
// Lines `alias<TAB>\\=headword` give the alias the headword's text.
Entries tab_entries(const std::string& text, char bar) {
  Entries e;
  std::vector<std::pair<std::string, std::string>> aliases;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(at, eol - at);
    at = eol + 1;
    std::size_t tab = line.find('\t');
    if (line.rfind("##", 0) == 0 || tab == std::string::npos) continue;
    if (line.compare(tab + 1, 2, "\\=") == 0) {
      aliases.emplace_back(line.substr(0, tab), line.substr(tab + 3));
      continue;
    }
    std::string names = line.substr(0, tab);
    for (std::size_t from = 0;;) {
      std::size_t end = bar != 0 ? names.find(bar, from) : std::string::npos;
      e[names.substr(from, end - from)] = unescape(line.substr(tab + 1));
      if (end == std::string::npos) break;
      from = end + 1;
    }
  }
  for (const auto& [alias, headword] : aliases) e[alias] = e[headword];
  return e;
}

// Text with no white space at all; of markup, its tags removed and the
// entities pyglossary writes decoded.
std::string evened(const std::string& s, bool markup) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (markup && s[i] == '<' && s.find('>', i) != std::string::npos) {
      i = s.find('>', i);
    } else if (markup && s[i] == '&') {
      std::size_t semi = s.find(';', i);
      std::string name = s.substr(i, semi == std::string::npos ? 0 : semi - i + 1);
      std::map<std::string, std::string> known{{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}};
      out += known.count(name) ? known[name] : "&";
      if (known.count(name)) i = semi;
    } else if (s[i] != ' ' && s[i] != '\n' && s[i] != '\t') {
      out += s[i];
    }
  }
  return out;
}

// TMPDIR for the programs a test starts, found empty when the test ends:
// pyglossary's conversions are removed, when they fail too.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& dir) : path_(dir + "/tmp") {
    std::filesystem::create_directory(path_);
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_ = old;
    setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TemporaryFolder() {
    if (old_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", old_.c_str(), 1);
    EXPECT_TRUE(std::filesystem::is_empty(path_)) << "a temporary directory was left";
  }

 private:
  std::string path_, old_;
};

class DslXdxfBuild : public BuildCli {
 protected:
  Entries built() {
    ProgramResult r = run_program({LEXITAB_BINARY, "dump", target_});
    EXPECT_EQ(r.status, 0) << r.err;
    return tab_entries(r.out, 0);
  }

  Entries pyglossary(const std::string& input) {
    RunOptions o;
    o.host_tool = true;
    std::string out = dir_ + "/pyglossary.txt";
    ProgramResult r = run_program({"pyglossary", input, out, "--write-format=Tabfile", "--no-progress-bar", "-v1"}, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return tab_entries(read_file(out), '|');
  }

  // Builds `input`; its entries are pyglossary's, texts alike.
  void expect_as_pyglossary_reads(const std::string& input) {
    SCOPED_TRACE(input);
    ProgramResult r = build({input});
    ASSERT_EQ(r.status, 0) << r.err;
    Entries ours = built(), theirs = pyglossary(input);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ours.size(), theirs.size());
    for (const auto& [headword, text] : theirs) {
      ASSERT_TRUE(ours.count(headword)) << headword;
      EXPECT_EQ(evened(ours[headword], false), evened(text, true)) << headword << ":\n" << ours[headword] << "\n" << text;
    }
    expect_found_by_lookup(ours);
  }

  void expect_found_by_lookup(const Entries& entries) {
    for (const auto& [headword, text] : entries) {
      ProgramResult r = run_program({LOOKUP_BINARY, target_, headword});
      EXPECT_NE(r.out.find("Article is:\n" + text), std::string::npos) << headword << ": " << r.out;
    }
  }
};

std::string utf16le(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t u : text) out += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  return out;
}

const std::u16string DSL =
    u"#NAME \"Obst\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"German\"\n\n"
    u"apple\nApfelbaum\n\t[m1][b]1.[/b] [trn]der Apfel[/trn] {{a comment}}[/m]\n"
    u"\t[m2][ex][lang id=1031]ein Apfel \\[rot\\][/lang][/ex][/m]\n\t[m1][p]n[/p] [com]fruit[/com] [c red]red[/c][/m]\n"
    u"pear\n\t[m1][i]die Birne, \u00fcber[/i][/m]\n";

TEST_F(DslXdxfBuild, DslAsPyglossaryReadsIt) {
  if (!pyglossary_runs()) GTEST_SKIP() << "pyglossary is not installed";
  write_file(dir_ + "/obst.dsl", utf16le(DSL));
  expect_as_pyglossary_reads(dir_ + "/obst.dsl");
  if (compressed_dict_available()) {
    write_gzip(dir_ + "/obst-dz.dsl.dz", utf16le(DSL));
    expect_as_pyglossary_reads(dir_ + "/obst-dz.dsl.dz");
  }
  ProgramResult info = run_program({LEXITAB_BINARY, "info", target_});
  EXPECT_NE(info.out.find("name: Obst\ndescription: Index language: English\n  Contents language: German\n"),
            std::string::npos) << info.out;
}

TEST_F(DslXdxfBuild, XdxfAsPyglossaryReadsIt) {
  if (!xdxf_available()) GTEST_SKIP() << "this build reads no XDXF (no expat)";
  if (!pyglossary_runs()) GTEST_SKIP() << "pyglossary is not installed";
  write_file(dir_ + "/visual.xdxf",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xdxf lang_from=\"ENG\" lang_to=\"DEU\" format=\"visual\">\n"
             "<full_name>Visual &amp; old</full_name><description>Fruit.</description>\n"
             "<ar><k>apple</k><k>Apfel</k>\n a <b>round</b> fruit &lt;red&gt;, see <kref>pear</kref></ar>\n"
             "<ar><k>pear</k>die Birne</ar>\n</xdxf>\n");
  expect_as_pyglossary_reads(dir_ + "/visual.xdxf");
  ProgramResult info = run_program({LEXITAB_BINARY, "info", target_});
  EXPECT_NE(info.out.find("name: Visual & old\ndescription: Fruit.\n  Index language: ENG\n  Contents language: DEU\n"),
            std::string::npos) << info.out;
  write_file(dir_ + "/logical.xdxf",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xdxf lang_from=\"ENG\" lang_to=\"DEU\" format=\"logical\" "
             "revision=\"034\">\n<meta_info><title>L</title><full_title>Logical</full_title></meta_info>\n<lexicon>\n"
             "<ar><k>apple</k><def><deftext>a <i>round</i> fruit</deftext></def></ar>\n"
             "<ar><k>pear</k><k>Birne</k><def><def><deftext>one</deftext></def><def><deftext>two &amp; "
             "more</deftext></def></def></ar>\n</lexicon></xdxf>\n");
  expect_as_pyglossary_reads(dir_ + "/logical.xdxf");
}

// A format of pyglossary's own, written by it, read through it.
TEST_F(DslXdxfBuild, OtherFormatsThroughPyglossary) {
  if (!pyglossary_runs()) GTEST_SKIP() << "pyglossary is not installed";
  TemporaryFolder tmp(dir_);
  write_file(dir_ + "/words.txt", "apple|pomme\tA <b>round</b> fruit.\nbanana\tA long fruit.\\nYellow.\n");
  RunOptions o;
  o.host_tool = true;
  ASSERT_EQ(run_program({"pyglossary", dir_ + "/words.txt", dir_ + "/words.ldf", "--read-format=Tabfile",
                         "--write-format=LingoesLDF", "--no-progress-bar", "-v1"}, o).status, 0);
  expect_as_pyglossary_reads(dir_ + "/words.ldf");
  // A Kobo dictfile, the e-readers' own (pyglossary reads it with Debian's
  // python3-mistune).
  ASSERT_EQ(run_program({"pyglossary", dir_ + "/words.txt", dir_ + "/words.df", "--read-format=Tabfile",
                         "--write-format=Dictfile", "--no-progress-bar", "-v1"}, o).status, 0);
  expect_as_pyglossary_reads(dir_ + "/words.df");
  // --format names a format of pyglossary's, for a name it would not know.
  std::rename((dir_ + "/words.ldf").c_str(), (dir_ + "/words.unknown").c_str());
  EXPECT_EQ(build({"--format", "lingoesldf", dir_ + "/words.unknown"}).status, 0);
  EXPECT_EQ(built().size(), 3u);
}

// What pyglossary's DSL reader does not do: optional parts, subentries,
// the headword for `~`, references and media.
TEST_F(DslXdxfBuild, DslFeaturesPyglossaryLeavesOut) {
  write_file(dir_ + "/f.dsl",
             "colo(u)r\n\t[m1]a ~ of <<paint>>[/m]\n\t[s]c.wav[/s]\n\t@ red colour\n\t[trn]rot[/trn]\n\t@\n"
             "\tsee [ref]hue[/ref]\n{to }paint\n\tmalen\n");
  ProgramResult r = run_program({LEXITAB_BINARY, "build", "-o", target_, dir_ + "/f.dsl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("lexitab build: from DSL: 1 subentries, 1 media references skipped\n"), std::string::npos)
      << r.err;
  Entries want{{"colour", "  a colour of paint\nsee hue"}, {"color", "  a colour of paint\nsee hue"},
               {"red colour", "rot"}, {"paint", "malen"}};
  EXPECT_EQ(built(), want);
  expect_found_by_lookup(want);
}

TEST_F(DslXdxfBuild, DamagedFilesAreRefusedWithTheirPlace) {
  TemporaryFolder tmp(dir_);
  struct Case {
    const char* file;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"a.dsl", "#NAME \"x\"\n\ttext\n", "a.dsl:2: article text before any headword"},
      {"a.dsl", "a\n\tone\nb\n", "a.dsl:3: headword 'b' has no article text"},
      {"a.dsl", "a\n\tone {{ never closed\n", "a.dsl:2: comment {{ that never closes"},
      {"a.dsl", "a\n\tone\nb(c\n\ttwo\n", "a.dsl:3: headword 'b(c': '(' without its ')'"},
      {"a.dsl", "a\n\t\xff\n", "a.dsl:2: not UTF-8"},
      {"a.dsl", "\xFF\xFE" "a\0\n\0\t\0x"s, "a.dsl:2: UTF-16 text ends in half a character"},
      {"a.dsl.dz", "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01\x05\x00\xfa\xff" "a\n\tb\n"s,
       "a.dsl.dz: truncated"},
      {"a.xdxf", "<xdxf><ar><k>a</k>text</xdxf>", "a.xdxf:1: not well-formed XML: mismatched tag"},
      {"a.xdxf", "<xdxf>\n<ar><k>a</k><ar><k>b</k></ar></ar></xdxf>", "a.xdxf:2: <ar> inside an <ar>"},
      {"a.xdxf", "<xdxf>\n\n<ar>no key</ar></xdxf>", "a.xdxf:3: <ar> without a key (<k>)"},
      {"a.xdxf", "<xdxf><description>never\nends", "a.xdxf:2: not well-formed XML: no element found"},
      {"a.bgl", "not a Babylon file", "a.bgl: pyglossary could not convert it: [ERROR] invalid header"},
  };
  for (const auto& c : cases) {
    std::string file = c.file;
    if (file == "a.bgl" && !pyglossary_runs()) continue;
    if (file == "a.xdxf" && !xdxf_available()) continue;
    if (file == "a.dsl.dz" && !compressed_dict_available()) continue;
    std::string input = dir_ + "/" + c.file;
    write_file(input, c.bytes);
    ProgramResult r = build({input});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err.find("lexitab build: " + dir_ + "/" + c.message), 0u) << r.err;
    expect_untouched();
    std::remove(input.c_str());
  }
  // Without pyglossary, the message names the package to install.
  if (!programs_can_fork_and_thread()) return;
  write_file(dir_ + "/b.slob", "x");
  setenv("LEXITAB_PYGLOSSARY", (dir_ + "/no-such-program").c_str(), 1);
  ProgramResult r = build({dir_ + "/b.slob"});
  unsetenv("LEXITAB_PYGLOSSARY");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("install Debian's package python3-pyglossary"), std::string::npos) << r.err;
  expect_untouched();
}

#ifdef TEST_WITH_ZLIB
// A .dsl.dz that expands a thousand times is refused before it fills memory.
TEST_F(DslXdxfBuild, DecompressionBombIsRefused) {
  std::string input = dir_ + "/bomb.dsl.dz";
  gzFile out = gzopen(input.c_str(), "wb9");
  ASSERT_NE(out, nullptr);
  std::string block = "a\n\t" + std::string(1 << 20, 'x') + "\n";
  for (int i = 0; i < 64; ++i) gzwrite(out, block.data(), static_cast<unsigned>(block.size()));
  gzclose(out);
  RunOptions o;
  o.address_space = 512ull << 20;
  ProgramResult r = build({input}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("refused as a decompression bomb"), std::string::npos) << r.err;
  expect_untouched();
}
#endif

}  // namespace
