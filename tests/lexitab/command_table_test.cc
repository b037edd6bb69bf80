// The commands lexitab runs, as its usage lists them (made from its one
// table), are the commands lexitab(1) lists in its synopsis and describes
// in a section each: a command added to the table and not to the manual,
// or the other way round, fails here. And every command reads its options
// alike, by one parser: "--opt value" and "--opt=value", "--" before an
// argument that begins with "-", one message for a bad number.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// The first word of each line of the usage's command list.
std::vector<std::string> usage_commands() {
  ProgramResult r = run_program({LEXITAB_BINARY, "--help"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  bool in_list = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Commands:") {
      in_list = true;
    } else if (in_list && line.empty()) {
      break;
    } else if (in_list) {
      std::istringstream words(line);
      std::string name;
      words >> name;
      names.push_back(name);
    }
  }
  return names;
}

// The man page's lines that start with `prefix`, the word after it each.
std::vector<std::string> man_words_after(const std::string& page, const std::string& prefix, const std::string& from,
                                         const std::string& to) {
  std::vector<std::string> words;
  std::istringstream lines(page);
  bool inside = from.empty();
  for (std::string line; std::getline(lines, line);) {
    if (!from.empty() && line == from) inside = true;
    if (!to.empty() && line == to) inside = false;
    if (inside && line.rfind(prefix, 0) == 0) {
      std::istringstream rest(line.substr(prefix.size()));
      std::string word;
      rest >> word;
      words.push_back(word);
    }
  }
  return words;
}

TEST(CommandTable, TheUsageAndTheManualListTheSameCommands) {
  std::vector<std::string> commands = usage_commands();
  ASSERT_GE(commands.size(), 7u);
  std::string page = read_file(LEXITAB_MAN_PAGE);
  ASSERT_FALSE(page.empty());
  std::vector<std::string> synopsis = man_words_after(page, ".B lexitab ", ".SH SYNOPSIS", ".SH DESCRIPTION");
  EXPECT_EQ(synopsis, commands) << "the synopsis of lexitab(1) and 'lexitab --help' list different commands";
  std::vector<std::string> sections = man_words_after(page, ".SS ", ".SH DESCRIPTION", ".SH EXIT STATUS");
  for (const std::string& c : commands) {
    EXPECT_NE(std::find(sections.begin(), sections.end(), c), sections.end()) << "lexitab(1) has no section for " << c;
  }
}

// Rows: a command line, and what its outcome must show. Where both forms of
// an option are meant alike, the same line is run with "=" too.
TEST(CommandTable, EveryCommandReadsItsOptionsAlike) {
  std::string dir = make_scratch_dir();
  write_file(dir + "/in.tsv", "apple\tA fruit.\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // must appear on standard error
  } cases[] = {
      {{"build", "-q", "--output", dir + "/out.lexitab", dir + "/in.tsv"}, 0, ""},
      {{"build", "-q", "--output=" + dir + "/out.lexitab", dir + "/in.tsv"}, 0, ""},
      {{"build", "-q", "--layout=depth-first", "-o", dir + "/out.lexitab", "--", dir + "/in.tsv"}, 0, ""},
      {{"check", "--", "-missing.lexitab"}, 2, "-missing.lexitab: No such file"},
      {{"info", "--json", "--", "-missing.lexitab"}, 2, "-missing.lexitab: No such file"},
      {{"dump", "--", "-missing.lexitab"}, 2, "-missing.lexitab: No such file"},
      {{"stats", "--", "-missing.lexitab"}, 2, "-missing.lexitab: No such file"},
      {{"check", "--strict=yes", dir + "/out.lexitab"}, 2, "--strict takes no value"},
      {{"match", "--limit=1", dir + "/out.lexitab", "apple"}, 0, ""},
      {{"match", "--limit", "1", dir + "/out.lexitab", "apple"}, 0, ""},
      {{"match", "--limit", "none", dir + "/out.lexitab", "apple"}, 2, "--limit takes a whole number from 1, not 'none'"},
      {{"match", "--distance=9", dir + "/out.lexitab", "apple"}, 2,
       "--distance takes a whole number from 0 to 2, not '9'"},
      {{"serve", "--max-clients=many", "x.lexitab"}, 2,
       "--max-clients takes a whole number from 1 to 1000000, not 'many'"},
      {{"serve", "--idle-timeout", "-1", "x.lexitab"}, 2,
       "--idle-timeout takes a whole number from 0 to 604800, not '-1'"},
      {{"define", "--file", dir + "/out.lexitab", "apple"}, 0, ""},
      {{"define", "--file=" + dir + "/out.lexitab", "apple"}, 0, ""},
      {{"add", "--quiet=yes", dir + "/in.tsv"}, 2, "--quiet takes no value"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{LEXITAB_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramResult r = run_program(argv);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << " " << c.args[1] << ": " << r.err;
  }
  // Every command: an unknown option is the same complaint, and the usage
  // lists --help among its options.
  for (const std::string& c : usage_commands()) {
    if (c == "sdcv") continue;  // sdcv's own command line, as sdcv reads it
    ProgramResult r = run_program({LEXITAB_BINARY, c, "--bogus"});
    EXPECT_EQ(r.status, 2) << c;
    EXPECT_EQ(r.err.rfind("lexitab " + c + ": unknown option '--bogus'\nUsage: lexitab " + c + " ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nOptions:\n"), std::string::npos) << c;
    EXPECT_NE(r.err.find("\n  -h, --help"), std::string::npos) << c;
  }
  remove_tree(dir);
}

TEST(CommandTable, EveryCommandRunsAndHasItsOwnHelp) {
  for (const std::string& c : usage_commands()) {
    ProgramResult r = run_program({LEXITAB_BINARY, c, "--help"});
    EXPECT_EQ(r.status, 0) << c;
    EXPECT_EQ(r.out.rfind("Usage: lexitab " + c + " ", 0), 0u) << c << ": " << r.out.substr(0, 60);
  }
  ProgramResult unknown = run_program({LEXITAB_BINARY, "frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.rfind("lexitab: unknown command 'frobnicate'\nUsage: lexitab COMMAND", 0), 0u) << unknown.err;
}

}  // namespace
