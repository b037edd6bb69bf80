// An entry as read from an input: a headword and its article, raw bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

struct Entry {
  std::string headword;
  std::string article;
  std::uint64_t line = 0;  // where the entry stands in its input, for messages
};

// Input that cannot be turned into a dictionary: the message names the
// file, the line where there is one, and the reason. Nothing is written.
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline std::string where(const std::string& file, std::uint64_t line) {
  return file + ":" + std::to_string(line) + ": ";
}
