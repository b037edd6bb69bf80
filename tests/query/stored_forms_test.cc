// The forms a word is looked up in, and the keys a name is stored under,
// for each set of key forms a header can name (as the DICT server and the
// query commands use them).
#include <gtest/gtest.h>

#include "dictfile/header_info.h"
#include "query/key_entries.h"
#include "query/query_forms.h"

namespace {

std::vector<std::string> forms_of(std::string_view word, std::uint32_t key_forms, KeyDeriver& deriver) {
  std::vector<std::string> keys;
  for (const QueryForm& f : query_forms(word, key_forms, deriver)) keys.push_back(f.key);
  return keys;
}

constexpr std::uint32_t ALL = KEY_EXACT | KEY_FOLDED | KEY_UNACCENTED;
const std::string kCafe = "caf\xC3\xA9", kCAFE = "CAF\xC3\x89";

struct FormsCase {
  std::string word;
  std::uint32_t key_forms;
  std::vector<std::string> forms;
  bool needs_icu;
};

TEST(QueryForms, TypedThenEachStoredFormWithoutRepeats) {
  const FormsCase cases[] = {
      {"apple", ALL, {"apple"}, false},
      {"Apple", ALL, {"Apple", "apple"}, true},
      {kCAFE, ALL, {kCAFE, kCafe, "cafe"}, true},
      {kCafe, ALL, {kCafe, "cafe"}, true},
      {kCAFE, KEY_EXACT | KEY_UNACCENTED, {kCAFE, "cafe"}, true},
      {kCAFE, KEY_FOLDED, {kCAFE, kCafe}, true},
      {kCAFE, KEY_EXACT, {kCAFE}, false},
      // Not UTF-8: as typed only, whatever the file stores.
      {"Caf\xE9", ALL, {"Caf\xE9"}, false},
      {"", ALL, {""}, false},
  };
  KeyDeriver deriver;
  for (const FormsCase& c : cases) {
    if (c.needs_icu && !case_folding_available()) continue;
    EXPECT_EQ(forms_of(c.word, c.key_forms, deriver), c.forms) << c.word << " forms " << c.key_forms;
  }
}

// Without ICU a word is folded as far as ASCII goes (what ICU does there),
// so that such a build still finds the folded keys of files built with it.
TEST(QueryForms, WithoutCaseFoldingAsciiAlone) {
  if (case_folding_available()) GTEST_SKIP() << "this build folds case";
  KeyDeriver deriver;
  EXPECT_EQ(forms_of("Apple", ALL, deriver), (std::vector<std::string>{"Apple", "apple"}));
  EXPECT_EQ(forms_of(kCAFE, ALL, deriver), std::vector<std::string>{kCAFE});
}

struct KeyCase {
  std::string name;
  std::string key;
  std::uint32_t key_forms;
  bool stored;
  bool needs_icu;
};

TEST(NameHasKey, TheFormsTheFileStores) {
  const KeyCase cases[] = {
      {"Apple", "Apple", ALL, true, true},
      {"Apple", "apple", ALL, true, true},
      {"Apple", "Apple", KEY_FOLDED, false, true},
      {"Apple", "apple", KEY_EXACT, false, false},
      {"Apple", "Apple", KEY_EXACT, true, false},
      {kCAFE, "cafe", ALL, true, true},
      {kCAFE, "cafe", KEY_EXACT | KEY_FOLDED, false, true},
      {kCAFE, kCafe, KEY_UNACCENTED, false, true},
      {"apple", "apples", ALL, false, false},
      // A name that is not UTF-8 is stored as it stands, even in a file of
      // folded keys alone.
      {"Caf\xE9", "Caf\xE9", KEY_FOLDED, true, false},
      {"Caf\xE9", "caf\xE9", ALL, false, false},
  };
  KeyDeriver deriver;
  for (const KeyCase& c : cases) {
    if (c.needs_icu && !case_folding_available()) continue;
    EXPECT_EQ(name_has_key(c.name, c.key, c.key_forms, deriver), c.stored)
        << c.name << " under " << c.key << " forms " << c.key_forms;
  }
}

}  // namespace
