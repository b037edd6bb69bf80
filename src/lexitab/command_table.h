// The commands of lexitab, one row each: what dispatch runs, what the usage
// lists, and what lexitab(1) must list (a test holds the man page to it).
#pragma once

#include <string>
#include <vector>

#include "lexitab/commands.h"

struct Command {
  const char* name;
  const char* synopsis;  // the arguments, as the usage lists them
  const char* summary;   // what it does, in a few words
  int (*run)(const Args& args);
  // The status when standard output could not be written, if the command's
  // own was a success. The query commands say 'nothing found' with
  // STATUS_FAILED, so a lost output must not read as that.
  int unwritten_output = STATUS_FAILED;
};

// Every command, in the order the usage lists them.
const std::vector<Command>& command_table();

// The row named `name`; null when there is none.
const Command* find_command(const char* name);

// The usage of lexitab itself, with its list of commands.
std::string lexitab_usage();
