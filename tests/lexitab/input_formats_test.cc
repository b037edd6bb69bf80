// The table of input formats: which format a name picks, and the man page
// and usage text that list the formats, which must say what the table says.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "inputs/input_formats.h"
#include "inputs/pyglossary_formats.h"
#include "run_program.h"

namespace {

TEST(InputFormats, TheNamePicksTheFormat) {
  struct Case {
    const char* path;
    const char* format;
  } cases[] = {
      {"words.tsv", "tsv"},
      {"-", "tsv"},
      {"words", "tsv"},
      {"/usr/share/dictd/gcide.index", "dictd"},
      {".index", "tsv"},  // nothing before the suffix
      {"gcide.index.bak", "tsv"},
      {"gcide.INDEX", "tsv"},
      {"/usr/share/stardict/dic/czech-cizi.ifo", "stardict"},
      {"book.ifo.gz", "tsv"},
      {"dir.ifo/words", "tsv"},
      {"lingvo.dsl", "dsl"},
      {"lingvo.dsl.dz", "dsl"},
      {"lingvo.dz", "tsv"},
      {"book.xdxf", "xdxf"},
      {"book.xdxf.dz", "xdxf"},
      {"babylon.bgl", "pyglossary"},
      {"aard.slob", "pyglossary"},
      {"words.txt", "tsv"},  // pyglossary's Tabfile, but TSV is ours
      {"/media/dict/Oxford.mdx", "mdict"},  // MDict's own reader, not pyglossary's OctopusMdict
      {"Oxford.mdd", "mdict"},  // resources: the reader says which .mdx to give
      {".mdd", "tsv"},
  };
  for (const auto& c : cases) EXPECT_STREQ(input_format_for_name(c.path).name, c.format) << c.path;
  for (const InputFormat& f : input_formats()) EXPECT_EQ(find_input_format(f.name), &f) << f.name;
  EXPECT_EQ(find_input_format("xml"), nullptr);
  EXPECT_EQ(find_input_format(""), nullptr);
}

// The suffixes a row lists apart by '|'.
std::vector<std::string> suffixes_of(const char* list) {
  std::vector<std::string> suffixes;
  std::istringstream words(list);
  for (std::string s; std::getline(words, s, '|');) suffixes.push_back(s);
  return suffixes;
}

// Each name is picked by one rule: suffixes differ, and one format takes
// every name no other does. pyglossary's table, its suffixes and its usage
// text say the same.
TEST(InputFormats, RulesDoNotOverlap) {
  std::set<std::string> names, suffixes;
  int fallbacks = 0;
  for (const InputFormat& f : input_formats()) {
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    for (const std::string& s : suffixes_of(f.suffix)) EXPECT_TRUE(suffixes.insert(s).second) << s;
    fallbacks += *f.suffix == '\0';
    EXPECT_NE(f.read, nullptr) << f.name;
  }
  EXPECT_EQ(fallbacks, 1);
  std::vector<std::string> claimed;
  for (const PyglossaryFormat& f : PYGLOSSARY_FORMATS) {
    if (*f.suffix != '\0') claimed.push_back(f.suffix);
    EXPECT_NE(std::string(PYGLOSSARY_USAGE).find(f.name), std::string::npos) << f.name;
    EXPECT_EQ(find_pyglossary_format(f.name), &f);
  }
  EXPECT_EQ(suffixes_of(PYGLOSSARY_SUFFIXES), claimed);
  EXPECT_EQ(find_pyglossary_format("babylonbgl"), find_pyglossary_format("BabylonBgl"));
  EXPECT_EQ(find_pyglossary_format("Babylon"), nullptr);
}

struct ManFormat {
  std::string name, suffix;
  bool operator==(const ManFormat& o) const { return name == o.name && suffix == o.suffix; }
};

std::ostream& operator<<(std::ostream& out, const ManFormat& f) { return out << f.name << " (" << f.suffix << ")"; }

// A format's tag line: `.B name` (every other name) or
// `.BR name " (names ending in \fBsuffix\fP)"`, several suffixes as
// `\fBa\fP, \fBb\fP or \fBc\fP` (given as the table writes them, "a|b|c");
// nothing for another line.
std::optional<ManFormat> format_tag(const std::string& line) {
  auto word = [](const std::string& w) { return !w.empty() && w.find_first_of(" \"") == std::string::npos; };
  if (line.rfind(".B ", 0) == 0 && word(line.substr(3))) return ManFormat{line.substr(3), ""};
  const std::string middle = " \" (names ending in \\fB", end = "\\fP)\"";
  if (line.rfind(".BR ", 0) != 0) return std::nullopt;
  std::size_t space = line.find(' ', 4);
  if (space == std::string::npos || line.compare(space, middle.size(), middle) != 0) return std::nullopt;
  std::size_t suffix = space + middle.size();
  if (line.size() < suffix + end.size() || line.compare(line.size() - end.size(), end.size(), end) != 0) {
    return std::nullopt;
  }
  std::string name = line.substr(4, space - 4), text = line.substr(suffix, line.size() - end.size() - suffix);
  for (const std::string apart : {"\\fP, \\fB", "\\fP or \\fB"}) {
    for (std::size_t at; (at = text.find(apart)) != std::string::npos;) text.replace(at, apart.size(), "|");
  }
  if (!word(name) || text.find_first_of("\"\\") != std::string::npos) return std::nullopt;
  return ManFormat{name, text};
}

// lexitab(1) lists the formats, one .TP each between two comments, each
// tagged `.B name` (every other name) or `.BR name " (names ending in
// \fBsuffix\fP)"`; and --format names them all.
TEST(InputFormats, TheManPageListsTheTable) {
  std::istringstream page(read_file(LEXITAB_MAN_PAGE));
  std::vector<ManFormat> listed;
  std::string format_option, format_text;
  bool in_list = false, after_tp = false, in_format_option = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".\\\" One .TP a format", 0) == 0) in_list = true;
    if (line.rfind(".\\\" End of the input formats", 0) == 0) in_list = false;
    if (in_list && after_tp) {
      std::optional<ManFormat> tag = format_tag(line);
      if (tag) {
        listed.push_back(*tag);
      } else {
        ADD_FAILURE() << "a format's tag the test cannot read: " << line;
      }
    }
    after_tp = line == ".TP";
    if (in_format_option && (line == ".TP" || line == ".PP")) in_format_option = false;
    if (in_format_option) format_text += line + "\n";
    if (line.find("\\-\\-format \"") != std::string::npos) {
      format_option = line;
      in_format_option = true;
    }
  }
  std::vector<ManFormat> table;
  std::string names;
  for (const InputFormat& f : input_formats()) {
    table.push_back({f.name, f.suffix});
    names += (names.empty() ? "" : "|") + std::string("\\fB") + f.name + "\\fP";
    for (const std::string& suffix : suffixes_of(f.suffix)) {
      EXPECT_NE(format_text.find("\\fB" + suffix + "\\fP"), std::string::npos)
          << "--format's text does not name " << suffix << ":\n" << format_text;
    }
  }
  EXPECT_EQ(listed, table);
  EXPECT_NE(format_option.find("\" " + names + "\""), std::string::npos) << format_option;
}

// The usage text is made from the table: each format with its rule.
TEST(InputFormats, TheUsageListsTheTable) {
  ProgramResult r = run_program({LEXITAB_BINARY, "build", "--help"});
  ASSERT_EQ(r.status, 0);
  ProgramResult unknown = run_program({LEXITAB_BINARY, "build", "--format", "xml", "-o", "x", "y"});
  EXPECT_EQ(unknown.status, 2);
  std::size_t option = r.out.find("read every input as FMT: ");
  ASSERT_NE(option, std::string::npos) << r.out;
  std::string option_line = r.out.substr(option, r.out.find("--dict FILE", option) - option);
  auto squeezed = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == ' ' || c == '\n') {
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else {
        out += c;
      }
    }
    return out;
  };
  std::string usage = squeezed(r.out);
  for (const InputFormat& f : input_formats()) {
    EXPECT_NE(usage.find(" " + std::string(f.name) + " " + input_format_rule(f) + " "), std::string::npos)
        << f.name << ":\n" << r.out;
    EXPECT_NE(option_line.find(f.name), std::string::npos) << option_line;
    EXPECT_NE(unknown.err.find(f.name), std::string::npos) << unknown.err;
  }
  EXPECT_NE(unknown.err.find("unknown format 'xml' (tsv, dictd, stardict, mdict, dsl, xdxf or pyglossary, or a "
                            "format of pyglossary's)"),
            std::string::npos)
      << unknown.err;
}

}  // namespace
