// The table of input formats: which format a name picks, and the man page
// and usage text that list the formats, which must say what the table says.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builder/input_formats.h"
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
      {"/media/dict/Oxford.mdx", "mdict"},
      {"Oxford.mdd", "mdict"},  // resources: the reader says which .mdx to give
      {".mdd", "tsv"},
  };
  for (const auto& c : cases) EXPECT_STREQ(input_format_for_name(c.path).name, c.format) << c.path;
  for (const InputFormat& f : input_formats()) EXPECT_EQ(find_input_format(f.name), &f) << f.name;
  EXPECT_EQ(find_input_format("xml"), nullptr);
  EXPECT_EQ(find_input_format(""), nullptr);
}

// Each name is picked by one rule: suffixes differ, and one format takes
// every name no other does.
TEST(InputFormats, RulesDoNotOverlap) {
  std::set<std::string> names, suffixes;
  int fallbacks = 0;
  for (const InputFormat& f : input_formats()) {
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    EXPECT_TRUE(suffixes.insert(f.suffix).second) << f.suffix;
    fallbacks += *f.suffix == '\0';
    EXPECT_NE(f.read, nullptr) << f.name;
  }
  EXPECT_EQ(fallbacks, 1);
}

struct ManFormat {
  std::string name, suffix;
  bool operator==(const ManFormat& o) const { return name == o.name && suffix == o.suffix; }
};

std::ostream& operator<<(std::ostream& out, const ManFormat& f) { return out << f.name << " (" << f.suffix << ")"; }

// A format's tag line: `.B name` (every other name) or
// `.BR name " (names ending in \fBsuffix\fP)"`; nothing for another line.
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
  if (!word(name) || !word(text)) return std::nullopt;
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
    std::istringstream suffixes(f.suffix);  // each of the suffixes a row lists apart by '|'
    for (std::string suffix; std::getline(suffixes, suffix, '|');) {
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
  std::string option_line = r.out.substr(option, r.out.find('\n', option) - option);
  for (const InputFormat& f : input_formats()) {
    std::string rule = *f.suffix == '\0' ? std::string("any other name") : std::string("names ending in ") + f.suffix;
    char line[80];
    std::snprintf(line, sizeof line, "\n  %-9s %s\n", f.name, rule.c_str());
    EXPECT_NE(r.out.find(line), std::string::npos) << f.name << ":\n" << r.out;
    EXPECT_NE(option_line.find(f.name), std::string::npos) << option_line;
    EXPECT_NE(unknown.err.find(f.name), std::string::npos) << unknown.err;
  }
  EXPECT_NE(unknown.err.find("unknown format 'xml' (tsv, dictd, stardict or mdict)"), std::string::npos)
      << unknown.err;
}

}  // namespace
