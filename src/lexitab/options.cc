// Reading options by a table of rows, and the usage made from it.
#include "lexitab/options.h"

#include <algorithm>
#include <cstdio>

#include "lexitab/program.h"

std::function<std::string(const std::string&)> set_flag(bool* flag) {
  return [flag](const std::string&) {
    *flag = true;
    return std::string();
  };
}

std::function<std::string(const std::string&)> take_number(const char* name, unsigned long long low,
                                                            unsigned long long high, unsigned long long* target) {
  return [=](const std::string& text) {
    unsigned long long v = 0;
    bool number = !text.empty() && text.size() <= 19;
    for (char c : text) {
      number = number && c >= '0' && c <= '9';
      if (number) v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (number && v >= low && (high == 0 || v <= high)) {
      *target = v;
      return std::string();
    }
    std::string range = "from " + std::to_string(low) + (high == 0 ? "" : " to " + std::to_string(high));
    return std::string(name) + " takes a whole number " + range + ", not '" + text + "'";
  };
}

std::string usage_text(const std::string& head, const std::vector<OptionRow>& rows, const std::string& tail) {
  struct Line {
    std::string left, help;
  };
  std::vector<Line> lines;
  for (const OptionRow& r : rows) {
    std::string left = r.short_name != nullptr ? std::string("  ") + r.short_name + ", " : "      ";
    left += r.name;
    if (r.value_name != nullptr) left += std::string(" ") + r.value_name;
    lines.push_back({left, r.help});
  }
  lines.push_back({"  -h, --help", "show this help"});
  std::size_t width = 0;
  for (const Line& l : lines) width = std::max(width, l.left.size());
  width = std::min<std::size_t>(width, 22);  // longer ones put their help on the next line
  const std::size_t columns = 79 > width + 22 ? 79 - (width + 2) : 20;  // help text fills lines to 79 columns
  std::string text = head + "\nOptions:\n";
  for (const Line& l : lines) {
    std::vector<std::string> rows;  // the help's words, filled into lines
    std::string words = l.help;
    std::replace(words.begin(), words.end(), '\n', ' ');
    std::size_t at = 0;
    while (at < words.size()) {
      std::size_t end = words.find(' ', at);
      if (end == std::string::npos) end = words.size();
      std::string word = words.substr(at, end - at);
      at = end + 1;
      if (word.empty()) continue;
      if (rows.empty() || rows.back().size() + 1 + word.size() > columns) {
        rows.push_back(word);
      } else {
        rows.back() += " " + word;
      }
    }
    if (l.left.size() > width) text += l.left + "\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      bool beside = i == 0 && l.left.size() <= width;
      text += (beside ? l.left + std::string(width + 2 - l.left.size(), ' ') : std::string(width + 2, ' ')) + rows[i] +
              "\n";
    }
  }
  return text + tail;
}

ParsedOptions read_options(const Args& args, const std::vector<OptionRow>& rows) {
  ParsedOptions parsed;
  bool only_positionals = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (only_positionals || a.size() < 2 || a[0] != '-') {
      parsed.positionals.push_back(a);
      continue;
    }
    if (a == "--") {
      only_positionals = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      parsed.help = true;
      return parsed;
    }
    std::size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    std::string name = a.substr(0, equals);
    const OptionRow* row = nullptr;
    for (const OptionRow& o : rows) {
      if (name == o.name || (o.short_name != nullptr && name == o.short_name)) row = &o;
    }
    if (row == nullptr) {
      parsed.error = "unknown option '" + a + "'";
      return parsed;
    }
    std::string value;
    if (row->value_name != nullptr) {
      if (equals != std::string::npos) {
        value = a.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        parsed.error = std::string(row->name) + " needs a value";
        return parsed;
      }
    } else if (equals != std::string::npos) {
      parsed.error = std::string(row->name) + " takes no value";
      return parsed;
    }
    std::string why = row->take(value);
    if (!why.empty()) {
      parsed.error = why;
      return parsed;
    }
  }
  return parsed;
}

int parse_options(const Args& args, const char* command, const std::string& usage, const std::vector<OptionRow>& rows,
                  std::vector<std::string>* positionals) {
  ParsedOptions parsed = read_options(args, rows);
  if (parsed.help) {
    std::fputs(usage.c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    complain(command, parsed.error + "\n" + usage);
    return 2;
  }
  *positionals = std::move(parsed.positionals);
  return -1;
}
