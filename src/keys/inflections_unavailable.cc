// Inflected forms in a build without libhunspell: none. A build refuses
// --language, and queries are not stemmed.
#include <stdexcept>

#include "keys/inflections.h"

bool inflections_available() { return false; }

bool find_language_data(std::string_view, LanguageData*, std::string* error, const std::string&) {
  *error = "this lexitab was built without Hunspell, which inflected forms need";
  return false;
}

struct Stemmer::Impl {};

Stemmer::Stemmer(const LanguageData&) { throw std::runtime_error("this lexitab was built without Hunspell"); }
Stemmer::~Stemmer() = default;
std::vector<std::string> Stemmer::roots(std::string_view) { return {}; }
std::vector<std::string> Stemmer::suffix_forms(std::string_view) { return {}; }

std::vector<Inflection> language_inflections(const LanguageData&, unsigned, const std::string&,
                                             const std::function<void(std::uint64_t, std::uint64_t)>&) {
  throw std::runtime_error("this lexitab was built without Hunspell");
}

std::string default_forms_cache() { return ""; }
