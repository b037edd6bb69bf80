// The commands lexitab runs, as its usage lists them (made from its one
// table), are the commands lexitab(1) lists in its synopsis and describes
// in a section each: a command added to the table and not to the manual,
// or the other way round, fails here.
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
