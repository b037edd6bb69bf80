// The table of commands, and the usage made from it. A command is one row
// here, its function, and its section in doc/lexitab.1.
#include "lexitab/command_table.h"

#include <algorithm>
#include <cstring>

const std::vector<Command>& command_table() {
  static const std::vector<Command> commands = {
      {"build", "-o OUTPUT INPUT...", "make a dictionary from TSV, dictd, StarDict or MDict files", build_command},
      {"check", "FILE", "prove a dictionary sound or list its faults", check_command},
      {"dump", "FILE", "print every entry and its aliases as TSV", dump_command},
      {"info", "[--json] FILE", "the header's description of a dictionary", info_command},
      {"stats", "FILE", "pages of the file a lookup touches, per entry", stats_command},
      {"define", "[--json] FILE... WORD", "the entries of a word, in any case or accents", define_command,
       STATUS_CANNOT_RUN},
      {"match", "[OPTIONS] FILE... WORD", "the keys that match a word: exact, prefix, fuzzy", match_command,
       STATUS_CANNOT_RUN},
      {"serve", "[OPTIONS] FILE...", "answer DICT clients (RFC 2229) from dictionaries", serve_command},
  };
  return commands;
}

const Command* find_command(const char* name) {
  for (const Command& c : command_table()) {
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

std::string lexitab_usage() {
  std::string usage =
      "Usage: lexitab COMMAND [OPTIONS] ...\n"
      "Build, check, dump, describe, query and serve lexitab dictionary files, as read by lookup(1).\n"
      "\n"
      "Commands:\n";
  std::size_t width = 0;
  for (const Command& c : command_table()) width = std::max(width, std::strlen(c.name) + 1 + std::strlen(c.synopsis));
  for (const Command& c : command_table()) {
    std::string left = std::string(c.name) + " " + c.synopsis;
    usage += "  " + left + std::string(width + 3 - left.size(), ' ') + c.summary + "\n";
  }
  usage +=
      "\n"
      "Options:\n"
      "  -h, --help     show this help; 'lexitab COMMAND --help' for a command's\n"
      "  -V, --version  show the version\n";
  return usage;
}
