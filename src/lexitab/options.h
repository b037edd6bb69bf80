// The options of the query commands: long and short names, values given
// as the next argument or after '=', and positional arguments in any
// place, or all after "--".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lexitab/commands.h"

struct OptionRow {
  const char* name;        // "--strategy"
  const char* short_name;  // "-s", or null
  bool takes_value;
  // Takes the option (and its value); returns why it cannot, or "".
  std::function<std::string(const std::string& value)> take;
};

// Reads `args`: `--help` prints `usage` and gives STATUS_OK; an unknown
// option, a missing value or one an option refuses prints the reason and
// the usage on standard error and gives STATUS_CANNOT_RUN; otherwise gives
// -1 with *positionals set.
int parse_options(const Args& args, const char* command, const char* usage, const std::vector<OptionRow>& options,
                  std::vector<std::string>* positionals);

// A whole number from `low` to `high` in `text`; false when it is not one.
bool parse_count(const std::string& text, long long low, long long high, long long* value);
