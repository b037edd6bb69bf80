// The inflected forms of a language's words, as Debian installs what knows
// them: the language's Hunspell dictionary (/usr/share/hunspell, read
// through libhunspell), the language's word list (/usr/share/dict, from
// Debian's w* packages) where installed, and for English the irregular
// forms of WordNet's exception lists (/usr/share/wordnet/*.exc). Nothing
// here knows a language's morphology: Hunspell says which roots a word has.
//
// The builder stores every form whose root is a headword as a key of that
// headword's entry; the query commands stem a word nothing else found.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Whether this build has libhunspell.
bool inflections_available();

// The files that give a language's forms.
struct LanguageData {
  std::string tag;                     // the BCP 47 tag asked for, as given
  std::string hunspell;                // the dictionary's path without .aff or .dic
  std::vector<std::string> word_lists;  // installed word lists of the language
  std::vector<std::string> exceptions;  // WordNet's exception lists (English)
};

// Finds the files for `tag` under `root` ("" is the system's "/"; tests
// give a folder of their own). The Hunspell dictionary is the tag's region
// (de-AT: de_AT), else the language's own (fr), else its usual region
// (de_DE), else any of the language. False, with a message that names the
// Debian package to install, when there is none or the tag is not valid;
// also when this build has no libhunspell.
bool find_language_data(std::string_view tag, LanguageData* data, std::string* error, const std::string& root = "");

// Roots of words, for one thread: the language's Hunspell dictionary
// loaded once, and the exception lists.
class Stemmer {
 public:
  // Throws std::runtime_error with a message when the dictionary cannot be
  // loaded or is not in UTF-8.
  explicit Stemmer(const LanguageData& data);
  ~Stemmer();
  Stemmer(const Stemmer&) = delete;
  Stemmer& operator=(const Stemmer&) = delete;

  // The roots `word` is a form of, other than the word itself, without
  // repeats, in the order Hunspell and then the exception lists give them.
  // Empty for a word that is not valid UTF-8 or is longer than Hunspell
  // takes.
  std::vector<std::string> roots(std::string_view word);

  // Forms Hunspell makes of `root` with its suffixes: candidates, each to
  // be stemmed before it is believed.
  std::vector<std::string> suffix_forms(std::string_view root);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One form and one of its roots.
struct Inflection {
  std::string form;
  std::string root;
};

// Every form of the language with each of its roots: the words the
// Hunspell dictionary lists, the forms its suffixes make of them and the
// words of the word lists, each stemmed by Hunspell, and the exception
// lists' forms with their own roots. Sorted, without repeats.
//
// Stemming a language's words takes from a second (English) to about a
// minute (French), so the pairs are kept in `cache_dir` (none when empty,
// or when it cannot be written), in a file named for the language and for
// the size and time of every file they came from; a later call with the
// same files reads them back. Stemming is shared among up to `threads`
// threads, each with its own dictionary; `progress` is called now and then
// with the words done and the words in all. Throws std::runtime_error as
// Stemmer's constructor does, or when a file cannot be read.
std::vector<Inflection> language_inflections(const LanguageData& data, unsigned threads, const std::string& cache_dir,
                                             const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});

// Where language_inflections keeps its pairs by default:
// $XDG_CACHE_HOME/lexitab/forms, else ~/.cache/lexitab/forms; empty when
// neither can be named.
std::string default_forms_cache();
