// Splits a DICT command line into its words. Words are separated by spaces
// or tabs; a word is made of unquoted runs, 'single-quoted' and
// "double-quoted" runs, side by side; a backslash takes the byte after it
// as it stands, inside quotes or out. Bytes from 0x80 up are taken as they
// are, so UTF-8 words need no quoting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CommandLine {
  std::vector<std::string> words;  // the words read before any fault
  bool malformed = false;          // an unclosed quote, a backslash at the end, or a control byte
};

// Reads `line` (its CRLF already removed).
CommandLine split_command_line(std::string_view line);
