// Whole-string case mappings of Unicode's full tables, as sdcv (through
// GLib) compares and varies the words it looks up: full case folding
// ('Straße' and 'STRASSE' both give 'strasse'), full lower and upper case
// ('straße' upper-cased is 'STRASSE'), and the simple lower case of one
// code point. They need ICU; a build without it maps ASCII letters alone
// and keeps every other byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class CaseMapping { fold, lower, upper };

// Maps `text` as `mapping` says into *out. Returns false, with *out empty,
// when `text` is not valid UTF-8.
bool map_case(std::string_view text, CaseMapping mapping, std::string* out);

// The simple lower case of one code point ('Ä' gives 'ä'; a code point
// without one gives itself).
std::uint32_t lower_code_point(std::uint32_t c);
