// Language tags: their subtags, checked and cased.
#include "keys/language_tag.h"

#include <vector>

namespace {

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string_view> subtags(std::string_view tag) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= tag.size(); ++i) {
    if (i == tag.size() || tag[i] == '-' || tag[i] == '_') {
      parts.push_back(tag.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

bool valid_language_tag(std::string_view tag) {
  std::vector<std::string_view> parts = subtags(tag);
  if (parts[0].size() < 2 || parts[0].size() > 3) return false;
  for (char c : parts[0]) {
    if (!letter(c)) return false;
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i].size() > 8) return false;
    for (char c : parts[i]) {
      if (!letter(c) && !digit(c)) return false;
    }
  }
  return true;
}

std::string primary_language(std::string_view tag) {
  if (!valid_language_tag(tag)) return "";
  std::string out(subtags(tag)[0]);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string language_region(std::string_view tag) {
  if (!valid_language_tag(tag)) return "";
  std::vector<std::string_view> parts = subtags(tag);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    if ((p.size() == 2 && letter(p[0]) && letter(p[1])) || (p.size() == 3 && digit(p[0]) && digit(p[1]) && digit(p[2]))) {
      std::string out(p);
      for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      return out;
    }
  }
  return "";
}
