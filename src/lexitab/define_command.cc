// lexitab define: the entries of a word in each dictionary given.
#include <algorithm>
#include <cstdio>
#include <new>

#include "inspect/open_dictionary.h"
#include "lexitab/commands.h"
#include "lexitab/options.h"
#include "lexitab/query_output.h"
#include "query/screen_text.h"
#include "query/stemming.h"

namespace {

const char kDefineUsage[] =
    "Usage: lexitab define [--json] FILE... WORD\n"
    "Print the entries of WORD in each dictionary, in the order given: those of\n"
    "WORD as typed, then of its forms the dictionary stores keys in (case-folded,\n"
    "without accents, as 'lexitab info' lists them), each entry once, with its\n"
    "headword and its own article. A word that finds nothing in a dictionary\n"
    "whose header names its language (as lexitab info shows it) is stemmed with\n"
    "that language's Hunspell dictionary, and its roots are looked up: their\n"
    "entries say which word they are a form of. A dictionary without an entry\n"
    "table (an earlier build) gives what each key shows, under the key. Control\n"
    "characters (ESC and the others but newline and tab) are shown as U+FFFD,\n"
    "so that none acts on the terminal.\n"
    "\n"
    "Options:\n"
    "      --json  one JSON object per entry and line: dictionary, file, key,\n"
    "              form, headword, aliases, article (control characters\n"
    "              escaped, bytes that are not UTF-8 as U+FFFD), and root (the\n"
    "              root of the word it was found as, or null)\n"
    "  -h, --help  show this help\n"
    "\n"
    "When no dictionary has an entry, the nearest keys (at most 10, within two\n"
    "edits, as lexitab match finds them with its fuzzy strategy) are offered: on\n"
    "standard error, so that standard output holds articles alone, or with\n"
    "--json as objects of their own on standard output (suggestion, distance,\n"
    "dictionary, file).\n"
    "\n"
    "Exit status: 0 an entry was found, 1 none was, 2 usage, or a dictionary\n"
    "that cannot be read or is damaged (the others are still searched).\n";

// Suggestions a miss offers.
constexpr std::size_t SUGGESTIONS = 10;
constexpr int SUGGESTION_DISTANCE = 2;

struct Suggestion {
  std::string key, dictionary, path;
  int distance;
};

// The keys nearest to a word nothing was found for, in every dictionary,
// closest first (in the order the dictionaries were given among equals).
void suggest(const std::vector<std::string>& positionals, const std::string& word, bool json, KeyDeriver& deriver) {
  std::vector<Suggestion> near;
  for (std::size_t f = 0; f + 1 < positionals.size(); ++f) {
    OpenDictionary file = OpenDictionary::file(positionals[f], 0);
    if (file.handle() == nullptr) continue;
    std::string name = dictionary_name(file.handle(), positionals[f]);
    MatchOptions options;
    options.kind = MatchKind::fuzzy;
    options.distance = SUGGESTION_DISTANCE;
    options.limit = SUGGESTIONS;
    lexitab_fault fault;
    match_word(file.handle(), word, options, deriver,
               [&](const Match& m) {
                 near.push_back({m.key, name, positionals[f], m.distance});
                 return true;
               },
               &fault);
  }
  std::stable_sort(near.begin(), near.end(), [](const Suggestion& a, const Suggestion& b) { return a.distance < b.distance; });
  if (near.size() > SUGGESTIONS) near.resize(SUGGESTIONS);
  if (json) {
    for (const Suggestion& s : near) print_suggestion_json(s.dictionary, s.path, s.key, s.distance);
    return;
  }
  // Shown as keys are: a control character in a key or a name acts on no terminal.
  if (near.empty()) {
    std::fprintf(stderr, "lexitab define: nothing for '%s', and no key near it\n", screen_text(word, false).c_str());
    return;
  }
  std::string text = "lexitab define: nothing for '" + screen_text(word, false) + "'; the nearest keys:\n";
  for (const Suggestion& s : near) {
    text += "  " + screen_text(s.key, false) + "  (" + screen_text(s.dictionary, false) + ")\n";
  }
  std::fputs(text.c_str(), stderr);
}

}  // namespace

int define_command(const Args& args) {
  bool json = false;
  std::vector<std::string> positionals;
  int status = parse_options(args, "define", kDefineUsage,
                             {{"--json", nullptr, false, [&json](const std::string&) {
                                 json = true;
                                 return std::string();
                               }}},
                             &positionals);
  if (status >= 0) return status;
  if (positionals.size() < 2) {
    complain("define", std::string("a file and a word are needed\n") + kDefineUsage);
    return STATUS_CANNOT_RUN;
  }
  const std::string& word = positionals.back();
  KeyDeriver deriver;
  Stemmers stemmers;
  DefineOptions define_options;
  define_options.stemmers = &stemmers;
  bool found = false, failed = false, first = true;
  std::vector<EntryDefinition> definitions;
  for (std::size_t f = 0; f + 1 < positionals.size(); ++f) {
    const std::string& path = positionals[f];
    OpenDictionary file = OpenDictionary::file(path, 0);
    if (file.handle() == nullptr) {
      complain("define", path + ": " + file.failure());
      failed = true;
      continue;
    }
    // An article larger than the memory this process may take is this
    // file's failure; the others are still searched.
    try {
      std::string name = dictionary_name(file.handle(), path);
      definitions.clear();
      lexitab_fault fault;
      lexitab_status s = define_word(file.handle(), word, deriver, &definitions, &fault, define_options);
      if (s != LEXITAB_OK && s != LEXITAB_NOT_FOUND) {
        complain("define", path + ": " + fault_text(fault));
        failed = true;
        continue;
      }
      for (const EntryDefinition& d : definitions) {
        if (json) {
          print_definition_json(name, path, d);
        } else {
          print_definition(name, word, d, first);
        }
        first = false;
        found = true;
      }
    } catch (const std::bad_alloc&) {
      definitions = std::vector<EntryDefinition>();
      complain("define", path + ": out of memory");
      failed = true;
    }
  }
  if (!found && !failed) suggest(positionals, word, json, deriver);
  return failed ? STATUS_CANNOT_RUN : found ? STATUS_OK : STATUS_FAILED;
}
