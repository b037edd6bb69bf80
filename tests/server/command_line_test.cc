// Command lines split into words: spaces and tabs between them, single
// and double quotes, backslashes, and what makes a line malformed.
#include "server/command_line.h"

#include <gtest/gtest.h>

namespace {

struct Split {
  std::string line;
  std::vector<std::string> words;
  bool malformed;
};

TEST(SplitCommandLine, Table) {
  const Split cases[] = {
      {"", {}, false},
      {"  \t ", {}, false},
      {"QUIT", {"QUIT"}, false},
      {"DEFINE  wn\tapple ", {"DEFINE", "wn", "apple"}, false},
      {"DEFINE * \"ice cream\"", {"DEFINE", "*", "ice cream"}, false},
      {"DEFINE * 'ice cream'", {"DEFINE", "*", "ice cream"}, false},
      {"DEFINE * \"it's\"", {"DEFINE", "*", "it's"}, false},
      {"DEFINE * 'say \"hi\"'", {"DEFINE", "*", "say \"hi\""}, false},
      {"DEFINE * \"a\\\"b\"", {"DEFINE", "*", "a\"b"}, false},
      {"DEFINE * a\\ b", {"DEFINE", "*", "a b"}, false},
      {"DEFINE * \"\"", {"DEFINE", "*", ""}, false},
      {"DEFINE * ice\"  \"cream", {"DEFINE", "*", "ice  cream"}, false},
      {"DEFINE * \"tab\tinside\"", {"DEFINE", "*", "tab\tinside"}, false},
      {"DEFINE * caf\xC3\xA9", {"DEFINE", "*", "caf\xC3\xA9"}, false},
      {"DEFINE * \"open", {"DEFINE", "*"}, true},
      {"DEFINE * 'open", {"DEFINE", "*"}, true},
      {"DEFINE * end\\", {"DEFINE", "*"}, true},
      {"DEFINE * a\x01", {"DEFINE", "*"}, true},
      {"DEFINE * a\x7F", {"DEFINE", "*"}, true},
      {"DEFINE * a\\\x01", {"DEFINE", "*", "a\x01"}, false},
      {std::string("DEFINE * a\0b", 12), {"DEFINE", "*"}, true},
      {"\x01QUIT", {}, true},
  };
  for (const Split& c : cases) {
    CommandLine got = split_command_line(c.line);
    EXPECT_EQ(got.words, c.words) << "line: " << c.line;
    EXPECT_EQ(got.malformed, c.malformed) << "line: " << c.line;
  }
}

}  // namespace
