// Unicode simple case folding of UTF-8 headwords.
#pragma once

#include <string>

// Folds each code point of `text` to its simple case fold, so that 'Apple'
// and 'APPLE' become 'apple'. Returns false, leaving *folded unspecified,
// when `text` is not valid UTF-8.
bool fold_case_utf8(const std::string& text, std::string* folded);

// Whether this build can fold case (it needs ICU).
bool case_folding_available();
