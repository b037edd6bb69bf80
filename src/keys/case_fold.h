// The derived forms of a name: Unicode simple case folding, and folding
// with diacritics removed, as the builder makes keys of names and as
// queries are looked up in them. Both need ICU; a build without it derives
// the forms of ASCII names alone (what ICU gives them too), so that queries
// still find the folded keys of files built elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Simple case folding of one ASCII byte: 'A' to 'Z' become 'a' to 'z';
// other bytes stay. ASCII has no marks, so this is its unaccented form too.
inline char fold_ascii(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// Folds each code point of `text` to its simple case fold, so that 'Apple'
// and 'APPLE' become 'apple'. Returns false, leaving *folded unspecified,
// when `text` is not valid UTF-8.
bool fold_case_utf8(const std::string& text, std::string* folded);

// The letters form of a name, made from its unaccented form: letters and
// digits as they stand, each run of white space one space, everything else
// (punctuation, symbols, apostrophes) dropped, and no space at either end;
// "" when nothing is left. So gcide's "Caf'e" and "Abd'erian" are found as
// "cafe" and "abderian", as dictd's index finds them. Without ICU, ASCII
// letters and digits alone count as such.
void letters_only(std::string_view unaccented, std::string* letters);

// Whether this build can fold case and remove diacritics (it needs ICU).
bool case_folding_available();

// Derives the folded and unaccented forms of names. The unaccented form of
// a name is its folded form put through canonical decomposition, with every
// nonspacing mark (general category Mn) dropped, then recomposed (NFC):
// 'Müde' gives 'müde' and 'mude'. What each code point gives is kept, so
// that a word made of code points seen before costs no call into ICU.
class KeyDeriver {
 public:
  // Returns false, leaving the forms unspecified, when `name` is not valid
  // UTF-8, or is not ASCII in a build without ICU.
  bool derive(std::string_view name, std::string* folded, std::string* unaccented);

 private:
  // What one code point of a folded name becomes without its marks, when
  // that can stand next to any other code point's result unchanged.
  struct Piece {
    char bytes[15];
    std::uint8_t length;  // 0xFF: not yet known; 0xFE: needs the whole name normalised
  };
  Piece piece(std::int32_t c);
  Piece make_piece(std::int32_t c);
  bool unaccent_whole(const std::string& folded, std::string* unaccented);

  static constexpr std::int32_t SMALL_BLOCK = 256;
  std::vector<std::unique_ptr<std::array<Piece, SMALL_BLOCK>>> small_;  // by code point, below SMALL
  std::unordered_map<std::int32_t, Piece> large_;
  std::u16string wide_, decomposed_, kept_, composed_;
};
