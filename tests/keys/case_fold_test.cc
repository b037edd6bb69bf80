// The key forms as the builder, the query commands and the server derive
// them: ASCII names in every build, and with ICU the unaccented form made
// code point by code point equal to normalising the whole name, for every
// code point met next to letters and after a combining mark.
#include <gtest/gtest.h>

#include <string>

#include "keys/case_fold.h"

#ifdef TEST_WITH_ICU
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#endif

namespace {

using namespace std::string_literals;

TEST(KeyDeriver, AsciiNamesInEveryBuild) {
  struct Case {
    std::string name, folded;
  } cases[] = {{"apple", "apple"}, {"Apple", "apple"}, {"APPLE PIE-42 @[`{", "apple pie-42 @[`{"}, {"", ""}};
  KeyDeriver deriver;
  std::string folded, unaccented;
  for (const Case& c : cases) {
    ASSERT_TRUE(deriver.derive(c.name, &folded, &unaccented)) << c.name;
    EXPECT_EQ(folded, c.folded) << c.name;
    EXPECT_EQ(unaccented, c.folded) << c.name;  // ASCII has no marks
  }
  // Beyond ASCII only a build with ICU derives anything.
  EXPECT_EQ(deriver.derive("M\xC3\xBC" "de", &folded, &unaccented), case_folding_available());
  EXPECT_FALSE(deriver.derive("not \xFF UTF-8", &folded, &unaccented));
}

#ifdef TEST_WITH_ICU

std::string utf8_of(UChar32 c) {
  char out[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(out, n, c);
  return std::string(out, static_cast<std::size_t>(n));
}

// The unaccented form by its definition, over the whole name at once:
// folded, decomposed (NFD), nonspacing marks dropped, recomposed (NFC).
std::string unaccented_whole(const std::string& name) {
  std::string folded;
  if (!fold_case_utf8(name, &folded)) return "(not UTF-8)";
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  std::u16string wide(folded.size() + 1, u'\0'), decomposed(folded.size() * 4 + 8, u'\0');
  int32_t n = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &n, folded.data(), static_cast<int32_t>(folded.size()),
                &status);
  n = unorm2_normalize(nfd, wide.data(), n, decomposed.data(), static_cast<int32_t>(decomposed.size()), &status);
  std::u16string kept;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(decomposed.data(), i, n, c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    char16_t units[2];
    int32_t k = 0;
    U16_APPEND_UNSAFE(units, k, c);
    kept.append(units, static_cast<std::size_t>(k));
  }
  std::u16string composed(kept.size() * 2 + 8, u'\0');
  n = unorm2_normalize(nfc, kept.data(), static_cast<int32_t>(kept.size()), composed.data(),
                       static_cast<int32_t>(composed.size()), &status);
  std::string out(static_cast<std::size_t>(n) * 3 + 1, '\0');
  int32_t length = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, composed.data(), n, &status);
  out.resize(static_cast<std::size_t>(length));
  return U_SUCCESS(status) ? out : "(ICU failed)";
}

TEST(KeyDeriver, UnaccentedFormsAgreeWithNormalisingTheWholeName) {
  KeyDeriver deriver;
  std::string folded, unaccented;
  int compared = 0;
  // Every code point of the Basic Multilingual Plane, and every 13th above.
  for (UChar32 c = 1; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 13) {
    if (U_IS_SURROGATE(c)) continue;
    for (const std::string& name : {"x" + utf8_of(c) + "y", "a\xCC\x81" + utf8_of(c) + "\xCC\x81"}) {
      ASSERT_TRUE(deriver.derive(name, &folded, &unaccented)) << std::hex << c;
      ASSERT_EQ(unaccented, unaccented_whole(name)) << "U+" << std::hex << c;
      ++compared;
    }
  }
  EXPECT_GT(compared, 200000);
}

// The letters form by its definition: letters and digits kept, a run of
// white space between them one space, all else dropped; ASCII is taken
// apart without ICU's tables and must be classed as they class it.
TEST(KeyDeriver, LettersFormAgreesWithIcuClasses) {
  std::string letters;
  for (UChar32 c = 1; c < 0x250; ++c) {
    std::string name = "a" + utf8_of(c) + "b";
    letters_only(name, &letters);
    std::string expected = u_isUWhiteSpace(c) ? "a b" : (u_isalpha(c) || u_isdigit(c)) ? name : "ab";
    EXPECT_EQ(letters, expected) << "U+" << std::hex << c;
  }
  letters_only(" \t Caf\xC3\xA9 , 42\n", &letters);
  EXPECT_EQ(letters, "Caf\xC3\xA9 42");
}

#endif

}  // namespace
