// Case folding in a build without ICU: not available, but for ASCII names,
// whose forms need no tables.
#include "keys/case_fold.h"

bool fold_case_utf8(const std::string&, std::string*) { return false; }

bool case_folding_available() { return false; }

void letters_only(std::string_view unaccented, std::string* letters) {
  letters->clear();
  bool space = false;
  for (unsigned char c : unaccented) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      space = !letters->empty();
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      if (space) letters->push_back(' ');
      space = false;
      letters->push_back(static_cast<char>(c));
    }
  }
}

bool KeyDeriver::derive(std::string_view name, std::string* folded, std::string* unaccented) {
  folded->clear();
  unaccented->clear();
  for (unsigned char c : name) {
    if (c >= 0x80) return false;
    folded->push_back(fold_ascii(c));
  }
  *unaccented = *folded;
  return true;
}
