// BCP 47 language tags, as far as dictionaries need them: the language
// and the region.
#pragma once

#include <string>
#include <string_view>

// Whether `tag` is a language tag this reads: a primary language of two or
// three letters, then optional subtags of one to eight letters and digits,
// apart by '-' (or '_', as locale names write them): "en", "de-AT",
// "pt_BR", "sr-Latn-RS".
bool valid_language_tag(std::string_view tag);

// The primary language in lower case ("de-AT" gives "de"); "" for an
// invalid tag.
std::string primary_language(std::string_view tag);

// The region subtag (two letters, or three digits) in upper case ("de-at"
// gives "AT"); "" when there is none.
std::string language_region(std::string_view tag);
