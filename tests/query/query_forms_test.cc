// The forms a query is looked up in: as typed, then the file's derived key
// forms, each distinct form once; a word that cannot be folded as typed only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/query_forms.h"

namespace {

using namespace std::string_literals;

struct FormsCase {
  const char* name;
  std::string word;
  std::uint32_t key_forms;
  std::vector<std::string> with_icu;     // the forms, in order
  std::vector<std::string> without_icu;
};

const std::uint32_t kAll = KEY_EXACT | KEY_FOLDED | KEY_UNACCENTED;

const FormsCase kCases[] = {
    {"TypedThenFolded", "Apple", kAll, {"Apple", "apple"}, {"Apple", "apple"}},
    {"AlreadyFoldedIsOneForm", "apple", kAll, {"apple"}, {"apple"}},
    {"FoldedThenUnaccented", "M\xC3\xBC" "de", kAll, {"M\xC3\xBC" "de", "m\xC3\xBC" "de", "mude"}, {"M\xC3\xBC" "de"}},
    {"ExactKeysOnly", "Apple", KEY_EXACT, {"Apple"}, {"Apple"}},
    {"NoDescription", "Apple", 0, {"Apple"}, {"Apple"}},
    {"FoldedKeysOnly", "APPLE", KEY_FOLDED, {"APPLE", "apple"}, {"APPLE", "apple"}},
    {"UnaccentedKeysOnly", "NA\xC3\x8FVE", KEY_UNACCENTED, {"NA\xC3\x8FVE", "naive"}, {"NA\xC3\x8FVE"}},
    {"NotUtf8", "caf\xE9", kAll, {"caf\xE9"}, {"caf\xE9"}},
};

void PrintTo(const FormsCase& c, std::ostream* os) { *os << c.name; }

class QueryForms : public testing::TestWithParam<FormsCase> {};

TEST_P(QueryForms, TypedFirstThenEachStoredFormOnce) {
  const FormsCase& c = GetParam();
  KeyDeriver deriver;
  std::vector<std::string> got;
  for (const QueryForm& f : query_forms(c.word, c.key_forms, deriver)) got.push_back(f.key);
  EXPECT_EQ(got, case_folding_available() ? c.with_icu : c.without_icu);
  EXPECT_EQ(query_forms(c.word, c.key_forms, deriver).front().form, KEY_EXACT);
}

INSTANTIATE_TEST_SUITE_P(Words, QueryForms, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QueryForms, FormNames) {
  EXPECT_STREQ(form_name(KEY_EXACT), "exact");
  EXPECT_STREQ(form_name(KEY_FOLDED), "folded");
  EXPECT_STREQ(form_name(KEY_UNACCENTED), "unaccented");
}

}  // namespace
