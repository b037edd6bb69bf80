// Case mappings in a build without ICU: ASCII letters alone.
#include "keys/case_map.h"

#include "keys/utf8.h"

bool map_case(std::string_view text, CaseMapping mapping, std::string* out) {
  out->clear();
  if (!valid_utf8(text)) return false;
  out->reserve(text.size());
  for (unsigned char c : text) {
    if (mapping == CaseMapping::upper) {
      out->push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c));
    } else {
      out->push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    }
  }
  return true;
}

std::uint32_t lower_code_point(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
