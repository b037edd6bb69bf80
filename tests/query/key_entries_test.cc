// Whether a name is stored under a key, for the key forms a file stores:
// what decides which entries of a shared article record belong to a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dictfile/entry_table.h"
#include "dictfile/header_info.h"
#include "query/key_entries.h"

namespace {

using namespace std::string_literals;

struct NameCase {
  const char* name_of_case;
  std::string name;
  std::string key;
  std::uint32_t key_forms;
  bool with_icu;
  bool without_icu;  // beyond ASCII such a build cannot tell, and says yes
};

const std::uint32_t kAll = KEY_EXACT | KEY_FOLDED | KEY_UNACCENTED;

const NameCase kCases[] = {
    {"ExactKeysAsTheyStand", "Apple", "Apple", KEY_EXACT, true, true},
    {"ExactKeysNoFolding", "Apple", "apple", KEY_EXACT, false, false},
    {"NoDescriptionAsTheyStand", "Apple", "apple", 0, false, false},
    {"FoldedForm", "Apple", "apple", kAll, true, true},
    {"AnotherName", "Apple", "banana", kAll, false, false},
    {"FoldedOnlyStoresNoExactForm", "Apple", "Apple", KEY_FOLDED, false, false},
    {"UnaccentedForm", "M\xC3\xBC" "de", "mude", kAll, true, true},
    {"UnaccentedNotStored", "M\xC3\xBC" "de", "mude", KEY_EXACT | KEY_FOLDED, false, true},
    {"BeyondAsciiAnotherKey", "M\xC3\xBC" "de", "banana", kAll, false, true},
    {"NotUtf8StandsAsItIs", "caf\xE9", "caf\xE9", kAll, true, true},
    {"NotUtf8HasNoFoldedForm", "CAF\xC9", "caf\xC9", kAll, false, false},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name_of_case; }

class NameHasKey : public testing::TestWithParam<NameCase> {};

TEST_P(NameHasKey, AsTheKeysWereMade) {
  const NameCase& c = GetParam();
  KeyDeriver deriver;
  EXPECT_EQ(name_has_key(c.name, c.key, c.key_forms, deriver), case_folding_available() ? c.with_icu : c.without_icu);
}

INSTANTIATE_TEST_SUITE_P(Names, NameHasKey, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name_of_case); });

// An entry is under a key when its headword or any alias is: the keys
// each name is stored under, as they are indexed for a query.
TEST(EntryHasKey, HeadwordOrAnyAlias) {
  KeyDeriver deriver;
  const std::string names("polish\0shine\0Shiny"s);
  std::string_view headword;
  std::vector<std::string_view> aliases;
  split_entry_names(names, &headword, &aliases);
  aliases.insert(aliases.begin(), headword);
  auto has = [&](const char* key) {
    std::vector<std::string> keys;
    for (std::string_view name : aliases) {
      if (!name_keys(name, kAll, deriver, &keys) || std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("polish"));
  EXPECT_TRUE(has("shine"));
  EXPECT_TRUE(has("shiny"));
  EXPECT_FALSE(has("shin"));
  EXPECT_FALSE(has("Polish"));  // no name of the entry has that form
}

}  // namespace
