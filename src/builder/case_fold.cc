// Simple case folding by ICU, one code point at a time.
#include "builder/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

bool fold_case_utf8(const std::string& text, std::string* folded) {
  folded->clear();
  folded->reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
    UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    std::uint8_t out[U8_MAX_LENGTH];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(out, n, U8_MAX_LENGTH, f, error);
    if (error) return false;
    folded->append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  }
  return true;
}

bool case_folding_available() { return true; }
