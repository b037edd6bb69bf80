// lexitab define: the entries of words in the dictionaries named, or in the
// collection.
#include <algorithm>
#include <cstdio>
#include <new>

#include "inspect/open_dictionary.h"
#include "lexitab/commands.h"
#include "lexitab/options.h"
#include "lexitab/query_output.h"
#include "lexitab/query_targets.h"
#include "query/screen_text.h"
#include "query/stemming.h"

namespace {

const char kDefineHead[] =
    "Usage: lexitab define [OPTIONS] [FILE...] WORD...\n"
    "Print the entries of each WORD in each dictionary, in order: those of the\n"
    "word as typed, then of its forms the dictionary stores keys in (case-folded,\n"
    "without accents, as 'lexitab info' lists them), each entry once, with its\n"
    "headword and its own article. A word that finds nothing in a dictionary\n"
    "whose header names its language (as lexitab info shows it) is stemmed with\n"
    "that language's Hunspell dictionary, and its roots are looked up: their\n"
    "entries say which word they are a form of. A dictionary without an entry\n"
    "table (an earlier build) gives what each key shows, under the key. Control\n"
    "characters (ESC and the others but newline and tab) are shown as U+FFFD,\n"
    "so that none acts on the terminal.\n"
    "\n"
    "The dictionaries: the FILEs (the leading arguments that end in .lexitab,\n"
    "or name a file and are not the last), else those -d and -f name,\n"
    "in the order given, else the whole collection as 'lexitab list' shows it.\n"
    "With -a, -d or -f every argument is a word, even one that names a file.\n";
const char kDefineTail[] =
    "\n"
    "When no dictionary has an entry for a word, the nearest keys (at most 10,\n"
    "within two edits, as lexitab match finds them with its fuzzy strategy) are\n"
    "offered: on standard error, so that standard output holds articles alone,\n"
    "or with --json as objects of their own on standard output (suggestion,\n"
    "distance, dictionary, file).\n"
    "\n"
    "Exit status: 0 every word found an entry, 1 some word found none, 2 usage,\n"
    "or a dictionary named that cannot be read or is damaged (the others are\n"
    "still searched).\n";

// Suggestions a miss offers.
constexpr std::size_t SUGGESTIONS = 10;
constexpr int SUGGESTION_DISTANCE = 2;

struct Suggestion {
  std::string key, dictionary, path;
  int distance;
};

// The keys nearest to a word nothing was found for, in every dictionary,
// closest first (in the order the dictionaries were given among equals).
void suggest(const std::vector<QueryTarget>& targets, const std::string& word, bool json, const std::string* shown_word,
             KeyDeriver& deriver) {
  std::vector<Suggestion> near;
  for (const QueryTarget& t : targets) {
    OpenDictionary file = OpenDictionary::file(t.path, 0);
    if (file.handle() == nullptr) continue;
    std::string name = dictionary_name(file.handle(), t.path, t.name);
    MatchOptions options;
    options.kind = MatchKind::fuzzy;
    options.distance = SUGGESTION_DISTANCE;
    options.limit = SUGGESTIONS;
    lexitab_fault fault;
    match_word(file.handle(), word, options, deriver,
               [&](const Match& m) {
                 near.push_back({m.key, name, t.path, m.distance});
                 return true;
               },
               &fault);
  }
  std::stable_sort(near.begin(), near.end(), [](const Suggestion& a, const Suggestion& b) { return a.distance < b.distance; });
  if (near.size() > SUGGESTIONS) near.resize(SUGGESTIONS);
  if (json) {
    for (const Suggestion& s : near) print_suggestion_json(s.dictionary, s.path, s.key, s.distance, shown_word);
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
  std::vector<QueryPick> picks;
  std::vector<std::string> positionals;
  auto pick = [&picks](QueryPick::Kind kind) {
    return [&picks, kind](const std::string& v) {
      picks.push_back({kind, v});
      return std::string();
    };
  };
  std::vector<OptionRow> rows = {
      {"--all", "-a", nullptr, "the whole collection (after the dictionaries -d and -f\nname, if any)",
       pick(QueryPick::all)},
      {"--dictionary", "-d", "NAME", "the collection's dictionary NAME (repeatable)", pick(QueryPick::name)},
      {"--file", "-f", "FILE", "the dictionary in FILE (repeatable)", pick(QueryPick::file)},
      {"--json", nullptr, nullptr,
       "one JSON object per entry and line: dictionary, file, key,\nform, headword, aliases, article (control "
       "characters\nescaped, bytes that are not UTF-8 as U+FFFD), and root\n(the root of the word it was found as, "
       "or null); with\nseveral words, word first",
       set_flag(&json)}};
  const std::string usage = usage_text(kDefineHead, rows, kDefineTail);
  int status = parse_options(args, "define", usage, rows, &positionals);
  if (status >= 0) return status;
  QueryPlan plan;
  status = plan_query("define", usage, picks, positionals, &plan);
  if (status >= 0) return status;
  KeyDeriver deriver;
  Stemmers stemmers;
  DefineOptions define_options;
  define_options.stemmers = &stemmers;
  bool missed = false, failed = false, first = true;
  std::vector<EntryDefinition> definitions;
  const bool several = plan.words.size() > 1;
  for (const std::string& word : plan.words) {
    const std::string* shown_word = several ? &word : nullptr;
    bool found = false, word_failed = false;
    for (const QueryTarget& t : plan.targets) {
      OpenDictionary file = OpenDictionary::file(t.path, 0);
      if (file.handle() == nullptr) {
        complain("define", t.path + ": " + file.failure());
        word_failed = word_failed || t.named;
        continue;
      }
      // An article larger than the memory this process may take is this
      // file's failure; the others are still searched.
      try {
        std::string name = dictionary_name(file.handle(), t.path, t.name);
        definitions.clear();
        lexitab_fault fault;
        lexitab_status s = define_word(file.handle(), word, deriver, &definitions, &fault, define_options);
        if (s != LEXITAB_OK && s != LEXITAB_NOT_FOUND) {
          complain("define", t.path + ": " + fault_text(fault));
          word_failed = word_failed || t.named;
          continue;
        }
        for (const EntryDefinition& d : definitions) {
          if (json) {
            print_definition_json(name, t.path, d, shown_word);
          } else {
            print_definition(name, word, d, first);
          }
          first = false;
          found = true;
        }
      } catch (const std::bad_alloc&) {
        definitions = std::vector<EntryDefinition>();
        complain("define", t.path + ": out of memory");
        word_failed = word_failed || t.named;
      }
    }
    if (!found && !word_failed) suggest(plan.targets, word, json, shown_word, deriver);
    missed = missed || !found;
    failed = failed || word_failed;
  }
  return failed ? STATUS_CANNOT_RUN : missed ? STATUS_FAILED : STATUS_OK;
}
