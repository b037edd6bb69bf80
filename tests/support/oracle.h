// What the tests that hold a reader to another program's (sdcv's,
// pyglossary's) share: running that program as the host's, and comparing
// texts once white space is evened out.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"

// Runs a program of the host (never under the target's emulator) in a
// UTF-8 locale, whatever the tests' own: in the C locale sdcv refuses every
// word that is not ASCII. Converting a large file may take minutes.
inline ProgramResult run_host_tool(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"env", "LC_ALL=C.UTF-8"});
  RunOptions o;
  o.host_tool = true;
  o.timeout_ms = 300000;
  return run_program(argv, o);
}

inline bool host_tool_runs(const std::vector<std::string>& argv) { return run_host_tool(argv).status == 0; }

// The text with every run of white space one space, and none at the ends.
inline std::string squeezed(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}
