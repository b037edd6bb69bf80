// The words of a command line, quotes and backslashes resolved.
#include "server/command_line.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Control bytes other than the separating tab have no place in a command,
// unless a backslash takes them.
bool is_control(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7F;
}

}  // namespace

CommandLine split_command_line(std::string_view line) {
  CommandLine result;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && is_space(line[i])) ++i;
    if (i == n) return result;
    std::string word;
    char quote = 0;
    while (i < n && (quote || !is_space(line[i]))) {
      char c = line[i++];
      if (c == '\\') {
        if (i == n) {
          result.malformed = true;
          return result;
        }
        word += line[i++];
      } else if (quote && c == quote) {
        quote = 0;
      } else if (!quote && (c == '"' || c == '\'')) {
        quote = c;
      } else if (is_control(c)) {
        result.malformed = true;
        return result;
      } else {
        word += c;
      }
    }
    if (quote) {
      result.malformed = true;
      return result;
    }
    result.words.push_back(std::move(word));
  }
}
