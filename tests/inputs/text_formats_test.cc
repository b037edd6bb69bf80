// The small text formats the builder reads: TSV article escapes, dictd's
// base64 numbers and case folding of UTF-8 headwords.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "keys/case_fold.h"
#include "inputs/dictd_reader.h"
#include "inputs/tsv_reader.h"

namespace {

using namespace std::string_literals;

TEST(ArticleEscapes, ResolveKnownEscapesAndRefuseOthers) {
  struct Case {
    std::string field;
    bool ok;
    std::string article;
  } cases[] = {
      {"plain text", true, "plain text"},
      {"two\\nlines", true, "two\nlines"},
      {"a\\tb\\rc", true, "a\tb\rc"},
      {"back\\\\slash\\\\n", true, "back\\slash\\n"},  // an escaped backslash before n stays a backslash
      {"raw\ttab kept", true, "raw\ttab kept"},
      {"nul\0inside"s, true, "nul\0inside"s},
      {"", true, ""},
      {"ends with \\", false, ""},
      {"unknown \\x41", false, ""},
      {"\\u00e9", false, ""},
  };
  for (const auto& c : cases) {
    std::string article, reason;
    bool ok = unescape_article(c.field, &article, &reason);
    EXPECT_EQ(ok, c.ok) << c.field;
    if (ok) {
      EXPECT_EQ(article, c.article) << c.field;
    }
    if (!ok) {
      EXPECT_FALSE(reason.empty()) << c.field;
    }
  }
}

TEST(ArticleEscapes, EscapingRoundTripsEveryByte) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string article(random() % 40, '\0');
    for (char& c : article) c = static_cast<char>(random() % 256);
    std::string field = escape_article(article);
    EXPECT_EQ(field.find_first_of("\n\t\r"), std::string::npos);
    std::string back, reason;
    ASSERT_TRUE(unescape_article(field, &back, &reason)) << reason;
    EXPECT_EQ(back, article);
  }
}

TEST(DictdNumbers, DecodeMostSignificantDigitFirst) {
  struct Case {
    const char* field;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {"A", true, 0},  {"B", true, 1},        {"/", true, 63},        {"BA", true, 64},
      {"LNK", true, 11 * 4096 + 13 * 64 + 10}, {"c/", true, 28 * 64 + 63},
      {"", false, 0},  {"A=", false, 0},       {"a b", false, 0},      {"//////////", false, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t v = 999;
    EXPECT_EQ(decode_dictd_number(c.field, &v), c.ok) << c.field;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.field;
    }
  }
}

TEST(CaseFold, SimpleFoldingOfValidUtf8) {
  if (!case_folding_available()) GTEST_SKIP() << "built without ICU";
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"Apple", true, "apple"},
      {"APPLE pie", true, "apple pie"},
      {"\xC3\x89" "cole", true, "\xC3\xA9" "cole"},                     // Écolé's capital É
      {"Stra\xC3\x9F" "e", true, "stra\xC3\x9F" "e"},                   // ß stays: simple folding
      {"\xCE\xA3\xCE\x91\xCE\xA3", true, "\xCF\x83\xCE\xB1\xCF\x83"},   // ΣΑΣ -> σασ
      {"\xE1\xBA\x9E", true, "\xC3\x9F"},                               // capital ẞ -> ß
      {"", true, ""},
      {"bad \xFF byte", false, ""},
      {"\xC0\xAF", false, ""},           // overlong encoding of '/'
      {"\xED\xA0\x80", false, ""},       // a surrogate
      {"cut \xE2\x82", false, ""},       // a sequence cut short
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(fold_case_utf8(c.in, &out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

}  // namespace
