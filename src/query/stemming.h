// Roots of a word nothing else found, in the language a file's header
// names: each language's Hunspell dictionary is loaded once, when a word of
// it first needs stemming, and kept for the next.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "keys/inflections.h"
#include "lexitab.h"

// The headwords' language the file's header names ("" when none does, or
// the header has no description this build reads).
std::string file_language(const lexitab* dict);

class Stemmers {
 public:
  // The roots of `word` in `language` (a tag from a header), other than
  // the word itself; none when the language has no Hunspell dictionary
  // here (said once, through why_not) or this build has no Hunspell.
  std::vector<std::string> roots(const std::string& language, std::string_view word);

  // Why the last language asked for gives no roots; "" when it does.
  const std::string& why_not() const { return why_not_; }

 private:
  std::map<std::string, std::unique_ptr<Stemmer>> loaded_;  // null: cannot be had
  std::string why_not_;
};
