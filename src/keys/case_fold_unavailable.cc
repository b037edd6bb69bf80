// Case folding in a build without ICU: not available, but for ASCII names,
// whose forms need no tables.
#include "keys/case_fold.h"

bool fold_case_utf8(const std::string&, std::string*) { return false; }

bool case_folding_available() { return false; }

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
