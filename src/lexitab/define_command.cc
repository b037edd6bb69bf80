// lexitab define: the entries of words in the dictionaries named, or in the
// collection.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>

#include "inspect/open_dictionary.h"
#include "lexitab/command_table.h"
#include "lexitab/commands.h"
#include "lexitab/options.h"
#include "lexitab/query_output.h"
#include "lexitab/query_targets.h"
#include "query/screen_text.h"
#include "query/stemming.h"
#include "terminal/history_path.h"
#include "terminal/line_reader.h"
#include "terminal/pager.h"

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
    "With -a, -d or -f every argument is a word, even one that names a file.\n"
    "\n"
    "Without a WORD (and as 'lexitab' alone), words are read from standard\n"
    "input: at a prompt on a terminal (Tab completes a key, the history is kept\n"
    "in $XDG_STATE_HOME/lexitab/history, Ctrl-C abandons a line, Ctrl-D ends),\n"
    "else one a line, each answered in turn. On a terminal an answer taller\n"
    "than the window goes through $PAGER (less -R).\n";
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
    "still searched). The prompt ends with 0.\n";

// Suggestions a miss offers.
constexpr std::size_t SUGGESTIONS = 10;
constexpr int SUGGESTION_DISTANCE = 2;
// Keys Tab offers at the prompt, from all the dictionaries together.
constexpr std::size_t COMPLETIONS = 100;
// Lines the prompt's history keeps.
constexpr std::size_t HISTORY_LINES = 1000;

struct Suggestion {
  std::string key, dictionary, path;
  int distance;
};

// The keys nearest to a word nothing was found for, in every dictionary,
// closest first (in the order the dictionaries were given among equals):
// on standard error, or with --json as objects on `out`.
void suggest(const std::vector<QueryTarget>& targets, const std::string& word, bool json, const std::string* shown_word,
             KeyDeriver& deriver, std::FILE* out) {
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
    for (const Suggestion& s : near) print_suggestion_json(out, s.dictionary, s.path, s.key, s.distance, shown_word);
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

// What looking words up needs from one word to the next.
struct Definer {
  std::vector<QueryTarget> targets;
  bool json = false;
  TextStyle style;
  KeyDeriver deriver;
  Stemmers stemmers;
  DefineOptions options;
};

struct WordOutcome {
  bool found = false;   // some dictionary had an entry
  bool failed = false;  // a dictionary the user named could not be read
};

// Prints the entries of `word` in every dictionary to `out`; *first says
// whether nothing was printed before (no blank line ahead), and is kept.
// A miss offers the nearest keys.
WordOutcome define_one(Definer& definer, const std::string& word, const std::string* shown_word, std::FILE* out,
                       bool* first) {
  WordOutcome outcome;
  std::vector<EntryDefinition> definitions;
  const QueryTarget* printed_from = nullptr;  // the dictionary of the last entry printed
  for (const QueryTarget& t : definer.targets) {
    OpenDictionary file = OpenDictionary::file(t.path, 0);
    if (file.handle() == nullptr) {
      complain("define", t.path + ": " + file.failure());
      outcome.failed = outcome.failed || t.named;
      continue;
    }
    // An article larger than the memory this process may take is this
    // file's failure; the others are still searched.
    try {
      std::string name = dictionary_name(file.handle(), t.path, t.name);
      definitions.clear();
      lexitab_fault fault;
      lexitab_status s = define_word(file.handle(), word, definer.deriver, &definitions, &fault, definer.options);
      if (s != LEXITAB_OK && s != LEXITAB_NOT_FOUND) {
        complain("define", t.path + ": " + fault_text(fault));
        outcome.failed = outcome.failed || t.named;
        continue;
      }
      for (const EntryDefinition& d : definitions) {
        if (definer.json) {
          print_definition_json(out, name, t.path, d, shown_word);
        } else {
          print_definition(out, name, word, d, *first, definer.style, printed_from != nullptr && printed_from != &t);
        }
        printed_from = &t;
        *first = false;
        outcome.found = true;
      }
    } catch (const std::bad_alloc&) {
      definitions = std::vector<EntryDefinition>();
      complain("define", t.path + ": out of memory");
      outcome.failed = outcome.failed || t.named;
    }
  }
  if (!outcome.found && !outcome.failed) {
    suggest(definer.targets, word, definer.json, shown_word, definer.deriver, out);
  }
  return outcome;
}

// The keys that begin with what was typed (in any of its forms), from all
// the dictionaries, once each, in byte order: what `match --strategy
// prefix` gives. Keys holding control characters, which cannot be typed,
// are left out.
std::vector<std::string> complete_keys(Definer& definer, const std::string& typed) {
  std::set<std::string> keys;
  if (typed.empty()) return {};
  MatchOptions options;
  options.kind = MatchKind::prefix;
  options.limit = COMPLETIONS;
  for (const QueryTarget& t : definer.targets) {
    OpenDictionary file = OpenDictionary::file(t.path, 0);
    if (file.handle() == nullptr) continue;
    lexitab_fault fault;
    match_word(file.handle(), typed, options, definer.deriver,
               [&](const Match& m) {
                 if (std::none_of(m.key.begin(), m.key.end(),
                                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
                   keys.insert(m.key);
                 }
                 return true;
               },
               &fault);
  }
  std::vector<std::string> sorted(keys.begin(), keys.end());
  if (sorted.size() > COMPLETIONS) sorted.resize(COMPLETIONS);
  return sorted;
}

// A line of a script's standard input as a word: without its line end (LF,
// or CR LF). False at the end of the input.
bool read_word_line(std::string* word) {
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length = getline(&line, &capacity, stdin);
  if (length < 0) {
    std::free(line);
    return false;
  }
  word->assign(line, static_cast<std::size_t>(length));
  std::free(line);
  if (!word->empty() && word->back() == '\n') word->pop_back();
  if (!word->empty() && word->back() == '\r') word->pop_back();
  return true;
}

// The next word of a script's standard input (empty lines are skipped);
// false at its end.
bool next_word(std::string* word) {
  while (read_word_line(word)) {
    if (!word->empty()) return true;
  }
  return false;
}

// Words from a script, one a line, answered as a command line of several
// words is: the same text, and with --json each object names its word
// (with one word too: a script cannot be known to give only one). Each
// answer is flushed before the next line is read, so that a program that
// writes a word and waits for its answer gets it.
int define_lines(Definer& definer, std::string word) {
  bool missed = false, failed = false, first = true;
  do {
    AnswerOutput answer;
    WordOutcome outcome = define_one(definer, word, &word, answer.file(), &first);
    answer.show();
    std::fflush(stdout);
    missed = missed || !outcome.found;
    failed = failed || outcome.failed;
  } while (next_word(&word));
  return failed ? STATUS_CANNOT_RUN : missed ? STATUS_FAILED : STATUS_OK;
}

// The prompt: a word a line, each answer on its own (through the pager
// when it is taller than the window), until Ctrl-D.
int define_at_prompt(Definer& definer) {
  LineReader reader("lexitab> ", history_path(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")), HISTORY_LINES,
                    [&definer](const std::string& typed) { return complete_keys(definer, typed); });
  std::string line;
  for (;;) {
    LineReader::Outcome got = reader.read(&line);
    if (got == LineReader::Outcome::end) break;
    if (got == LineReader::Outcome::interrupted || line.empty()) continue;
    reader.remember(line);
    AnswerOutput answer;
    bool first = true;
    define_one(definer, line, nullptr, answer.file(), &first);
    answer.show();
    std::fflush(stdout);
  }
  return STATUS_OK;
}

}  // namespace

int define_command(const Args& args) { return define_or_read_words(args, false); }

int define_or_read_words(const Args& args, bool bare) {
  ColorWhen color = ColorWhen::automatic;
  Definer definer;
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
       set_flag(&definer.json)},
      color_option(&color)};
  const std::string usage = usage_text(kDefineHead, rows, kDefineTail);
  int status = parse_options(args, "define", usage, rows, &positionals);
  if (status >= 0) return status;
  std::vector<std::string> files, words;
  split_query_arguments(picks, positionals, &files, &words);
  const bool prompt = words.empty() && isatty(STDIN_FILENO);
  std::string first_line;
  // A script's first word is read before the dictionaries are opened: with
  // none, this is the usage error a command line without a word always was.
  if (words.empty() && !prompt && !next_word(&first_line)) {
    if (bare) {
      std::fputs(lexitab_usage().c_str(), stderr);
    } else {
      complain("define", "a word is needed\n" + usage);
    }
    return STATUS_CANNOT_RUN;
  }
  status = plan_targets("define", picks, files, &definer.targets);
  if (status >= 0) return status;
  definer.options.stemmers = &definer.stemmers;
  definer.style = standard_output_style(color, definer.json);
  if (prompt) return define_at_prompt(definer);
  if (words.empty()) return define_lines(definer, first_line);

  AnswerOutput answer;
  bool missed = false, failed = false, first = true;
  const bool several = words.size() > 1;
  for (const std::string& word : words) {
    WordOutcome outcome = define_one(definer, word, several ? &word : nullptr, answer.file(), &first);
    missed = missed || !outcome.found;
    failed = failed || outcome.failed;
  }
  answer.show();
  return failed ? STATUS_CANNOT_RUN : missed ? STATUS_FAILED : STATUS_OK;
}
