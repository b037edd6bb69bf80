// Case folding and diacritic removal by ICU.
#include "keys/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>

namespace {

constexpr std::int32_t SMALL = 0x3400;  // Latin, Greek, Cyrillic, Arabic, Indic and more
constexpr std::uint8_t UNKNOWN = 0xFF;
constexpr std::uint8_t NOT_ALONE = 0xFE;

bool is_mark(UChar32 c) { return u_charType(c) == U_NON_SPACING_MARK; }

// Normalises `in` into `out` (room grown as ICU asks); the length, or -1
// on an ICU error.
int32_t normalize(const UNormalizer2* form, const std::u16string& in, std::u16string& out) {
  out.resize(in.size() * 2 + 8);
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = unorm2_normalize(form, in.data(), static_cast<int32_t>(in.size()), out.data(),
                                 static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    return U_FAILURE(status) ? -1 : n;
  }
}

// NFD of `in`, marks dropped, NFC of that, into `out`. False on an ICU error.
bool strip_marks(const UNormalizer2* nfd, const UNormalizer2* nfc, const std::u16string& in, std::u16string& decomposed,
                 std::u16string& kept, std::u16string& out) {
  int32_t n = normalize(nfd, in, decomposed);
  if (n < 0) return false;
  kept.clear();
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(decomposed.data(), i, n, c);
    if (!is_mark(c)) {
      if (U_IS_BMP(c)) {
        kept.push_back(static_cast<char16_t>(c));
      } else {
        kept.push_back(static_cast<char16_t>(U16_LEAD(c)));
        kept.push_back(static_cast<char16_t>(U16_TRAIL(c)));
      }
    }
  }
  n = normalize(nfc, kept, out);
  if (n < 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return true;
}

// Whether the code point's NFC quick check is Yes: it never combines with
// what precedes it. Asked of the NFC normaliser, which holds its own data,
// so that a static build takes none of ICU's data library (the general
// property lookup would bring all of it).
bool nfc_quick_check_yes(const UNormalizer2* nfc, UChar32 c) {
  UChar one[U16_MAX_LENGTH];
  int32_t n = 0;
  U16_APPEND_UNSAFE(one, n, c);
  UErrorCode status = U_ZERO_ERROR;
  return unorm2_quickCheck(nfc, one, n, &status) == UNORM_YES && U_SUCCESS(status);
}

}  // namespace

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

// A code point's result can be pasted next to any other's when every code
// point in it is a starter (combining class 0) that never combines with
// what precedes it (NFC quick check Yes): then normalising a whole name
// gives the same as joining the pieces of its code points.
KeyDeriver::Piece KeyDeriver::make_piece(std::int32_t c) {
  Piece p{};
  p.length = NOT_ALONE;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return p;
  wide_.clear();
  if (U_IS_BMP(c)) {
    wide_.push_back(static_cast<char16_t>(c));
  } else {
    wide_.push_back(static_cast<char16_t>(U16_LEAD(c)));
    wide_.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
  if (!strip_marks(nfd, nfc, wide_, decomposed_, kept_, composed_)) return p;
  std::string bytes;
  for (int32_t i = 0; i < static_cast<int32_t>(composed_.size());) {
    UChar32 k;
    U16_NEXT(composed_.data(), i, static_cast<int32_t>(composed_.size()), k);
    if (u_getCombiningClass(k) != 0 || !nfc_quick_check_yes(nfc, k)) return p;
    char out[U8_MAX_LENGTH];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(out), n, U8_MAX_LENGTH, k, error);
    if (error) return p;
    bytes.append(out, static_cast<std::size_t>(n));
  }
  if (bytes.size() > sizeof p.bytes) return p;
  std::memcpy(p.bytes, bytes.data(), bytes.size());
  p.length = static_cast<std::uint8_t>(bytes.size());
  return p;
}

KeyDeriver::Piece KeyDeriver::piece(std::int32_t c) {
  if (c < SMALL) {
    // Blocks of code points are made as they are met: a query of a few
    // words touches one or two, a build over many scripts all of them.
    if (small_.empty()) small_.resize(SMALL / SMALL_BLOCK);
    auto& block = small_[static_cast<std::size_t>(c / SMALL_BLOCK)];
    if (block == nullptr) {
      block = std::make_unique<std::array<Piece, SMALL_BLOCK>>();
      block->fill(Piece{{}, UNKNOWN});
    }
    Piece& p = (*block)[static_cast<std::size_t>(c % SMALL_BLOCK)];
    if (p.length == UNKNOWN) p = make_piece(c);
    return p;
  }
  auto found = large_.find(c);
  if (found == large_.end()) found = large_.emplace(c, make_piece(c)).first;
  return found->second;
}

bool KeyDeriver::unaccent_whole(const std::string& folded, std::string* unaccented) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return false;
  wide_.resize(folded.size() + 1);
  int32_t n = 0;
  u_strFromUTF8(wide_.data(), static_cast<int32_t>(wide_.size()), &n, folded.data(),
                static_cast<int32_t>(folded.size()), &status);
  if (U_FAILURE(status)) return false;
  wide_.resize(static_cast<std::size_t>(n));
  if (!strip_marks(nfd, nfc, wide_, decomposed_, kept_, composed_)) return false;
  unaccented->resize(composed_.size() * 3 + 1);
  u_strToUTF8(unaccented->data(), static_cast<int32_t>(unaccented->size()), &n, composed_.data(),
              static_cast<int32_t>(composed_.size()), &status);
  if (U_FAILURE(status)) return false;
  unaccented->resize(static_cast<std::size_t>(n));
  return true;
}

void letters_only(std::string_view unaccented, std::string* letters) {
  letters->clear();
  const auto* s = reinterpret_cast<const std::uint8_t*>(unaccented.data());
  auto length = static_cast<int32_t>(unaccented.size());
  bool space = false;
  for (int32_t i = 0; i < length;) {
    if (s[i] < 0x80) {  // ASCII: the same classes as ICU's, without its tables
      char a = static_cast<char>(s[i++]);
      if (a == ' ' || (a >= '\t' && a <= '\r')) {
        space = !letters->empty();
      } else if ((a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9')) {
        if (space) letters->push_back(' ');
        space = false;
        letters->push_back(a);
      }
      continue;
    }
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) continue;
    if (u_isUWhiteSpace(c)) {
      space = !letters->empty();
    } else if (u_isalpha(c) || u_isdigit(c)) {
      if (space) letters->push_back(' ');
      space = false;
      letters->append(unaccented.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
}

bool KeyDeriver::derive(std::string_view name, std::string* folded, std::string* unaccented) {
  folded->clear();
  unaccented->clear();
  const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
  auto length = static_cast<int32_t>(name.size());
  bool alone = true;  // every code point's piece stands alone
  for (int32_t i = 0; i < length;) {
    if (s[i] < 0x80) {  // ASCII: no marks, folding is lower-casing
      char a = fold_ascii(s[i]);
      folded->push_back(a);
      unaccented->push_back(a);
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
    UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    char out[U8_MAX_LENGTH];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(out), n, U8_MAX_LENGTH, f, error);
    if (error) return false;
    folded->append(out, static_cast<std::size_t>(n));
    if (alone) {
      Piece p = piece(f);
      if (p.length == NOT_ALONE) {
        alone = false;
      } else {
        unaccented->append(p.bytes, p.length);
      }
    }
  }
  return alone || unaccent_whole(*folded, unaccented);
}
