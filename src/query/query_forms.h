// The forms a query is looked up in: as typed, then each derived form the
// file says it stores its keys in (case-folded, unaccented), made by the
// same functions that made the keys, each distinct form once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dictfile/header_info.h"
#include "keys/case_fold.h"

struct QueryForm {
  std::string key;
  KeyForm form;  // KEY_EXACT for the query as typed
};

// The forms of `word` for a file storing the key forms `key_forms` (a
// KeyForm bit set; 0 for a file without a description, whose keys are its
// headwords as they stand). A word the deriver cannot fold (not UTF-8, or
// not ASCII in a build without ICU) is looked up as typed only.
std::vector<QueryForm> query_forms(std::string_view word, std::uint32_t key_forms, KeyDeriver& deriver);

// The name of a form as the header's description and the JSON output give
// it: "exact", "folded" or "unaccented".
const char* form_name(KeyForm form);
