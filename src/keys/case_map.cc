// Full case mappings by ICU's tables built into its common library: the
// mappings of one code point, Unicode's special casing of the few that
// become several (written out below), full case folding, and the final
// form of the Greek sigma. ICU's whole-string lower and upper case are not
// used: they take a locale, whose data would bring ICU's 30 MB data library
// into a static program.
#include "keys/case_map.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

#include "keys/utf8.h"

namespace {

// The code points whose upper case is several (SpecialCasing.txt's
// unconditional mappings, as Unicode 14 and 15 give them; the others map
// one to one). One code point alone becomes several in lower case: U+0130.
struct Expansion {
  UChar32 c;
  UChar32 to[3];  // 0 after the last
};
constexpr Expansion kUpperExpansions[] = {
{0x00DF, {0x0053, 0x0053, 0x0000}}, {0x0149, {0x02BC, 0x004E, 0x0000}}, {0x01F0, {0x004A, 0x030C, 0x0000}},
    {0x0390, {0x0399, 0x0308, 0x0301}}, {0x03B0, {0x03A5, 0x0308, 0x0301}}, {0x0587, {0x0535, 0x0552, 0x0000}},
    {0x1E96, {0x0048, 0x0331, 0x0000}}, {0x1E97, {0x0054, 0x0308, 0x0000}}, {0x1E98, {0x0057, 0x030A, 0x0000}},
    {0x1E99, {0x0059, 0x030A, 0x0000}}, {0x1E9A, {0x0041, 0x02BE, 0x0000}}, {0x1F50, {0x03A5, 0x0313, 0x0000}},
    {0x1F52, {0x03A5, 0x0313, 0x0300}}, {0x1F54, {0x03A5, 0x0313, 0x0301}}, {0x1F56, {0x03A5, 0x0313, 0x0342}},
    {0x1F80, {0x1F08, 0x0399, 0x0000}}, {0x1F81, {0x1F09, 0x0399, 0x0000}}, {0x1F82, {0x1F0A, 0x0399, 0x0000}},
    {0x1F83, {0x1F0B, 0x0399, 0x0000}}, {0x1F84, {0x1F0C, 0x0399, 0x0000}}, {0x1F85, {0x1F0D, 0x0399, 0x0000}},
    {0x1F86, {0x1F0E, 0x0399, 0x0000}}, {0x1F87, {0x1F0F, 0x0399, 0x0000}}, {0x1F88, {0x1F08, 0x0399, 0x0000}},
    {0x1F89, {0x1F09, 0x0399, 0x0000}}, {0x1F8A, {0x1F0A, 0x0399, 0x0000}}, {0x1F8B, {0x1F0B, 0x0399, 0x0000}},
    {0x1F8C, {0x1F0C, 0x0399, 0x0000}}, {0x1F8D, {0x1F0D, 0x0399, 0x0000}}, {0x1F8E, {0x1F0E, 0x0399, 0x0000}},
    {0x1F8F, {0x1F0F, 0x0399, 0x0000}}, {0x1F90, {0x1F28, 0x0399, 0x0000}}, {0x1F91, {0x1F29, 0x0399, 0x0000}},
    {0x1F92, {0x1F2A, 0x0399, 0x0000}}, {0x1F93, {0x1F2B, 0x0399, 0x0000}}, {0x1F94, {0x1F2C, 0x0399, 0x0000}},
    {0x1F95, {0x1F2D, 0x0399, 0x0000}}, {0x1F96, {0x1F2E, 0x0399, 0x0000}}, {0x1F97, {0x1F2F, 0x0399, 0x0000}},
    {0x1F98, {0x1F28, 0x0399, 0x0000}}, {0x1F99, {0x1F29, 0x0399, 0x0000}}, {0x1F9A, {0x1F2A, 0x0399, 0x0000}},
    {0x1F9B, {0x1F2B, 0x0399, 0x0000}}, {0x1F9C, {0x1F2C, 0x0399, 0x0000}}, {0x1F9D, {0x1F2D, 0x0399, 0x0000}},
    {0x1F9E, {0x1F2E, 0x0399, 0x0000}}, {0x1F9F, {0x1F2F, 0x0399, 0x0000}}, {0x1FA0, {0x1F68, 0x0399, 0x0000}},
    {0x1FA1, {0x1F69, 0x0399, 0x0000}}, {0x1FA2, {0x1F6A, 0x0399, 0x0000}}, {0x1FA3, {0x1F6B, 0x0399, 0x0000}},
    {0x1FA4, {0x1F6C, 0x0399, 0x0000}}, {0x1FA5, {0x1F6D, 0x0399, 0x0000}}, {0x1FA6, {0x1F6E, 0x0399, 0x0000}},
    {0x1FA7, {0x1F6F, 0x0399, 0x0000}}, {0x1FA8, {0x1F68, 0x0399, 0x0000}}, {0x1FA9, {0x1F69, 0x0399, 0x0000}},
    {0x1FAA, {0x1F6A, 0x0399, 0x0000}}, {0x1FAB, {0x1F6B, 0x0399, 0x0000}}, {0x1FAC, {0x1F6C, 0x0399, 0x0000}},
    {0x1FAD, {0x1F6D, 0x0399, 0x0000}}, {0x1FAE, {0x1F6E, 0x0399, 0x0000}}, {0x1FAF, {0x1F6F, 0x0399, 0x0000}},
    {0x1FB2, {0x1FBA, 0x0399, 0x0000}}, {0x1FB3, {0x0391, 0x0399, 0x0000}}, {0x1FB4, {0x0386, 0x0399, 0x0000}},
    {0x1FB6, {0x0391, 0x0342, 0x0000}}, {0x1FB7, {0x0391, 0x0342, 0x0399}}, {0x1FBC, {0x0391, 0x0399, 0x0000}},
    {0x1FC2, {0x1FCA, 0x0399, 0x0000}}, {0x1FC3, {0x0397, 0x0399, 0x0000}}, {0x1FC4, {0x0389, 0x0399, 0x0000}},
    {0x1FC6, {0x0397, 0x0342, 0x0000}}, {0x1FC7, {0x0397, 0x0342, 0x0399}}, {0x1FCC, {0x0397, 0x0399, 0x0000}},
    {0x1FD2, {0x0399, 0x0308, 0x0300}}, {0x1FD3, {0x0399, 0x0308, 0x0301}}, {0x1FD6, {0x0399, 0x0342, 0x0000}},
    {0x1FD7, {0x0399, 0x0308, 0x0342}}, {0x1FE2, {0x03A5, 0x0308, 0x0300}}, {0x1FE3, {0x03A5, 0x0308, 0x0301}},
    {0x1FE4, {0x03A1, 0x0313, 0x0000}}, {0x1FE6, {0x03A5, 0x0342, 0x0000}}, {0x1FE7, {0x03A5, 0x0308, 0x0342}},
    {0x1FF2, {0x1FFA, 0x0399, 0x0000}}, {0x1FF3, {0x03A9, 0x0399, 0x0000}}, {0x1FF4, {0x038F, 0x0399, 0x0000}},
    {0x1FF6, {0x03A9, 0x0342, 0x0000}}, {0x1FF7, {0x03A9, 0x0342, 0x0399}}, {0x1FFC, {0x03A9, 0x0399, 0x0000}},
    {0xFB00, {0x0046, 0x0046, 0x0000}}, {0xFB01, {0x0046, 0x0049, 0x0000}}, {0xFB02, {0x0046, 0x004C, 0x0000}},
    {0xFB03, {0x0046, 0x0046, 0x0049}}, {0xFB04, {0x0046, 0x0046, 0x004C}}, {0xFB05, {0x0053, 0x0054, 0x0000}},
    {0xFB06, {0x0053, 0x0054, 0x0000}}, {0xFB13, {0x0544, 0x0546, 0x0000}}, {0xFB14, {0x0544, 0x0535, 0x0000}},
    {0xFB15, {0x0544, 0x053B, 0x0000}}, {0xFB16, {0x054E, 0x0546, 0x0000}}, {0xFB17, {0x0544, 0x053D, 0x0000}}
};

constexpr UChar32 CAPITAL_I_WITH_DOT = 0x130, CAPITAL_SIGMA = 0x3A3, FINAL_SIGMA = 0x3C2, COMBINING_DOT = 0x307;

bool cased(UChar32 c) { return u_tolower(c) != c || u_toupper(c) != c || u_totitle(c) != c; }

// Marks, format characters, modifier letters and symbols, and the
// punctuation that may stand inside a word (Unicode's Case_Ignorable, from
// the general categories the common library holds).
bool case_ignorable(UChar32 c) {
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
    case U_MODIFIER_LETTER:
    case U_MODIFIER_SYMBOL:
      return true;
    default:
      return c == '\'' || c == '.' || c == ':' || c == 0xB7 || c == 0x2018 || c == 0x2019 || c == 0x2024 ||
             c == 0x2027;
  }
}

// Whether the sigma at `at` ends a word: a cased letter before it and none
// after it, case-ignorable characters passed over (Unicode's Final_Sigma).
bool final_sigma(const std::vector<UChar32>& text, std::size_t at) {
  std::size_t i = at;
  while (i > 0 && case_ignorable(text[i - 1])) --i;
  if (i == 0 || !cased(text[i - 1])) return false;
  for (i = at + 1; i < text.size() && case_ignorable(text[i]); ++i) {
  }
  return i == text.size() || !cased(text[i]);
}

void append(UChar32 c, std::string* out) {
  char bytes[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(bytes), n, U8_MAX_LENGTH, c, error);
  if (!error) out->append(bytes, static_cast<std::size_t>(n));
}

bool fold(std::string_view text, std::string* out) {
  std::u16string wide(text.size() + 1, u'\0'), folded;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &n, text.data(), static_cast<int32_t>(text.size()),
                &status);
  if (U_FAILURE(status)) return false;
  wide.resize(static_cast<std::size_t>(n));
  folded.resize(wide.size() * 3 + 8);
  status = U_ZERO_ERROR;
  n = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), wide.data(), static_cast<int32_t>(wide.size()),
                    U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return false;
  out->resize(static_cast<std::size_t>(n) * 3 + 1);
  status = U_ZERO_ERROR;
  u_strToUTF8(out->data(), static_cast<int32_t>(out->size()), &n, folded.data(), n, &status);
  if (U_FAILURE(status)) return false;
  out->resize(static_cast<std::size_t>(n));
  return true;
}

}  // namespace

bool map_case(std::string_view text, CaseMapping mapping, std::string* out) {
  out->clear();
  if (!valid_utf8(text)) return false;
  if (mapping == CaseMapping::fold) {
    if (!fold(text, out)) {
      out->clear();
      return false;
    }
    return true;
  }
  std::vector<UChar32> points;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  for (int32_t i = 0, length = static_cast<int32_t>(text.size()); i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    points.push_back(c);
  }
  out->reserve(text.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    UChar32 c = points[i];
    if (mapping == CaseMapping::lower) {
      if (c == CAPITAL_I_WITH_DOT) {
        append('i', out);
        append(COMBINING_DOT, out);
      } else {
        append(c == CAPITAL_SIGMA && final_sigma(points, i) ? FINAL_SIGMA : u_tolower(c), out);
      }
      continue;
    }
    const Expansion* e = std::lower_bound(std::begin(kUpperExpansions), std::end(kUpperExpansions), c,
                                          [](const Expansion& x, UChar32 v) { return x.c < v; });
    if (e != std::end(kUpperExpansions) && e->c == c) {
      for (UChar32 t : e->to) {
        if (t != 0) append(t, out);
      }
    } else {
      append(u_toupper(c), out);
    }
  }
  return true;
}

std::uint32_t lower_code_point(std::uint32_t c) { return static_cast<std::uint32_t>(u_tolower(static_cast<UChar32>(c))); }
