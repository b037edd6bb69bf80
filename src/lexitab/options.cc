// Reading the options of the query commands.
#include "lexitab/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int parse_options(const Args& args, const char* command, const char* usage, const std::vector<OptionRow>& options,
                  std::vector<std::string>* positionals) {
  auto refuse = [&](const std::string& why) {
    complain(command, why + "\n" + usage);
    return STATUS_CANNOT_RUN;
  };
  bool only_positionals = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (only_positionals || a.size() < 2 || a[0] != '-') {
      positionals->push_back(a);
      continue;
    }
    if (a == "--") {
      only_positionals = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      std::fputs(usage, stdout);
      return STATUS_OK;
    }
    std::size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    std::string name = a.substr(0, equals);
    const OptionRow* row = nullptr;
    for (const OptionRow& o : options) {
      if (name == o.name || (o.short_name != nullptr && name == o.short_name)) row = &o;
    }
    if (row == nullptr) return refuse("unknown option '" + a + "'");
    std::string value;
    if (row->takes_value) {
      if (equals != std::string::npos) {
        value = a.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return refuse(std::string(row->name) + " needs a value");
      }
    } else if (equals != std::string::npos) {
      return refuse(std::string(row->name) + " takes no value");
    }
    std::string why = row->take(value);
    if (!why.empty()) return refuse(why);
  }
  return -1;
}

bool parse_count(const std::string& text, long long low, long long high, long long* value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}
