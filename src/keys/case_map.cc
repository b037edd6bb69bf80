// Full case mappings by ICU, in its root locale.
#include "keys/case_map.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "keys/utf8.h"

namespace {

// Runs one of ICU's UTF-16 mappings, its room grown as ICU asks.
template <typename Map>
bool run_mapping(const std::u16string& in, std::u16string& out, Map map) {
  out.resize(in.size() * 3 + 8);
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = map(out.data(), static_cast<int32_t>(out.size()), in.data(), static_cast<int32_t>(in.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
  }
}

}  // namespace

bool map_case(std::string_view text, CaseMapping mapping, std::string* out) {
  out->clear();
  if (!valid_utf8(text)) return false;
  std::u16string wide(text.size() + 1, u'\0'), mapped;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &n, text.data(), static_cast<int32_t>(text.size()),
                &status);
  if (U_FAILURE(status)) return false;
  wide.resize(static_cast<std::size_t>(n));
  bool done = false;
  switch (mapping) {
    case CaseMapping::fold:
      done = run_mapping(wide, mapped, [](UChar* d, int32_t cap, const UChar* s, int32_t len, UErrorCode* e) {
        return u_strFoldCase(d, cap, s, len, U_FOLD_CASE_DEFAULT, e);
      });
      break;
    case CaseMapping::lower:
      done = run_mapping(wide, mapped, [](UChar* d, int32_t cap, const UChar* s, int32_t len, UErrorCode* e) {
        return u_strToLower(d, cap, s, len, "", e);
      });
      break;
    case CaseMapping::upper:
      done = run_mapping(wide, mapped, [](UChar* d, int32_t cap, const UChar* s, int32_t len, UErrorCode* e) {
        return u_strToUpper(d, cap, s, len, "", e);
      });
      break;
  }
  if (!done) return false;
  out->resize(mapped.size() * 3 + 1);
  status = U_ZERO_ERROR;
  u_strToUTF8(out->data(), static_cast<int32_t>(out->size()), &n, mapped.data(), static_cast<int32_t>(mapped.size()),
              &status);
  if (U_FAILURE(status)) {
    out->clear();
    return false;
  }
  out->resize(static_cast<std::size_t>(n));
  return true;
}

std::uint32_t lower_code_point(std::uint32_t c) { return static_cast<std::uint32_t>(u_tolower(static_cast<UChar32>(c))); }
