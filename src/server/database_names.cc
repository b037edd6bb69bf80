// Atoms for database names, unique among the files served.
#include "server/database_names.h"

#include <algorithm>

#include "server/protocol_text.h"

namespace {

std::string as_atom(std::string_view s) {
  std::string atom;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\t') {
      atom += '-';
    } else if (c == '"' || c == '\'' || c == '\\' || u < 0x20 || u == 0x7F) {
      continue;
    } else {
      atom += c;
    }
  }
  atom.resize(utf8_prefix(atom, DATABASE_NAME_MAX));
  return atom;
}

bool usable(const std::string& name) { return !name.empty() && name != "*" && name != "!" && name[0] != '.'; }

std::string_view trimmed(std::string_view s) {
  std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string file_stem(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  constexpr std::string_view kExtension = ".lexitab";
  if (path.size() > kExtension.size() && path.substr(path.size() - kExtension.size()) == kExtension) {
    path.remove_suffix(kExtension.size());
  }
  return std::string(path);
}

std::string wanted_database_name(std::string_view header_name, std::string_view path) {
  header_name = trimmed(header_name);
  const bool title = header_name.find_first_of(" \t") != std::string_view::npos;
  std::string name = title ? "" : as_atom(header_name);
  if (usable(name)) return name;
  name = as_atom(file_stem(path));
  if (usable(name)) return name;
  return "db";
}

std::vector<std::string> unique_database_names(const std::vector<std::string>& wanted) {
  std::vector<std::string> names;
  for (const std::string& w : wanted) {
    std::string name = w;
    for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n) {
      std::string suffix = "-" + std::to_string(n);
      name = w.substr(0, utf8_prefix(w, DATABASE_NAME_MAX - suffix.size())) + suffix;
    }
    names.push_back(name);
  }
  return names;
}
