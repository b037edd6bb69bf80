// The one way the toolkit's commands read their options, and write their
// usage: both come from one table of rows per command, so that the usage
// lists what the parser takes. Every command of lexitab and lexitab-serve
// reads its command line so (lexitab sdcv alone keeps sdcv's own).
//
// Options may stand anywhere among the arguments: "--name value" and
// "--name=value" for long names, "-n value" for short ones; "--" ends them,
// so that an argument beginning with "-" can follow; "-" alone is an
// argument; "-h" and "--help" ask for the usage.
#pragma once

#include <functional>
#include <string>
#include <vector>

using Args = std::vector<std::string>;

struct OptionRow {
  const char* name;        // "--strategy"
  const char* short_name;  // "-s", or null
  const char* value_name;  // how the usage names its value ("S"); null for an option without one
  const char* help;        // what it does, for the usage (filled into lines there)
  // Takes the option (and its value); returns why it cannot, or "".
  std::function<std::string(const std::string& value)> take;
};

// A row's `take` that sets *flag.
std::function<std::string(const std::string&)> set_flag(bool* flag);

// A row's `take` for a whole number from `low` to `high` (no bound above
// when `high` is 0) into *target. Every command refuses any other value
// with the same message: "--limit takes a whole number from 1 to 1000, not
// 'x'" ("from 1, not 'x'" without a bound).
std::function<std::string(const std::string&)> take_number(const char* name, unsigned long long low,
                                                            unsigned long long high, unsigned long long* target);

// The usage: `head` (the usage line and what the command does), then
// "Options:" and for each row and for --help its names and value on the
// left and its help filled into lines of 79 columns beside them, then
// `tail`.
std::string usage_text(const std::string& head, const std::vector<OptionRow>& rows, const std::string& tail);

struct ParsedOptions {
  bool help = false;                    // -h or --help came (what follows is not read)
  std::string error;                    // why the command line is refused; "" when it is not
  std::vector<std::string> positionals;  // the arguments that are no options, in order
};

// Reads `args` by the rows.
ParsedOptions read_options(const Args& args, const std::vector<OptionRow>& rows);

// read_options for a lexitab command: with --help, prints `usage` and gives
// 0; a refused command line is `command`'s complaint, followed by the
// usage, and gives 2; otherwise gives -1 with *positionals set.
int parse_options(const Args& args, const char* command, const std::string& usage, const std::vector<OptionRow>& rows,
                  std::vector<std::string>* positionals);
