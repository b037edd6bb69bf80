// lexitab match: the keys that match a word in the dictionaries named, or
// in the collection.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

#include "inspect/open_dictionary.h"
#include "lexitab/commands.h"
#include "lexitab/options.h"
#include "lexitab/query_output.h"
#include "lexitab/query_targets.h"
#include "terminal/pager.h"

namespace {

const char kMatchHead[] =
    "Usage: lexitab match [OPTIONS] [FILE...] WORD\n"
    "Print the keys of the dictionaries that match WORD as typed, or one of its\n"
    "forms the dictionary stores keys in (case-folded, without accents), one a\n"
    "line, each once, the dictionaries' keys in the order given. Control\n"
    "characters are shown as U+FFFD, so that none acts on the terminal.\n"
    "\n"
    "The dictionaries: the FILEs (the leading arguments that end in .lexitab,\n"
    "or name a file and are not the last), else those --dictionary\n"
    "and -f name, in the order given, else the whole collection as 'lexitab\n"
    "list' shows it. With -a, --dictionary or -f the argument is the word.\n";
const char kMatchTail[] =
    "\n"
    "A key holding a line break is given with --json only.\n"
    "\n"
    "Exit status: 0 a key matched, 1 none did, 2 usage, or a dictionary that\n"
    "cannot be read or is damaged (the others are still searched).\n";

}  // namespace

int match_command(const Args& args) {
  bool json = false;
  ColorWhen color = ColorWhen::automatic;
  MatchOptions options;
  std::vector<std::string> positionals;
  std::vector<QueryPick> picks;
  auto pick = [&picks](QueryPick::Kind kind) {
    return [&picks, kind](const std::string& v) {
      picks.push_back({kind, v});
      return std::string();
    };
  };
  unsigned long long distance = 1, limit_given = 0;
  std::vector<OptionRow> rows = {
      {"--all", "-a", nullptr, "the whole collection (after the dictionaries named)", pick(QueryPick::all)},
      {"--dictionary", nullptr, "NAME", "the collection's dictionary NAME (repeatable; -d is --distance here)",
       pick(QueryPick::name)},
      {"--file", "-f", "FILE", "the dictionary in FILE (repeatable)", pick(QueryPick::file)},
      {"--strategy", "-s", "S",
       "exact (default): the keys the forms are; prefix: the keys that begin with one, in byte order; fuzzy: the "
       "keys within --distance edits of one (bytes inserted, deleted or replaced, adjacent ones swapped), closest "
       "first; and dictd's: nprefix (SKIP#COUNT#PREFIX), substring, suffix, re (POSIX extended regular "
       "expression), regexp (POSIX basic), soundex, lev (fuzzy at distance 1), word, first, last (one of the key's "
       "words, its first, its last); those from substring to last read every key of the file",
       [&options](const std::string& v) {
         const MatchStrategy* strategy = find_match_strategy(v);
         if (strategy == nullptr) {
           std::string names;
           for (std::size_t i = 0; i < MATCH_STRATEGY_COUNT; ++i) {
             if (find_match_strategy(MATCH_STRATEGIES[i].name) != nullptr) {
               names += (names.empty() ? "" : ", ") + std::string(MATCH_STRATEGIES[i].name);
             }
           }
           return "unknown strategy '" + v + "' (" + names + ")";
         }
         options.kind = strategy->kind;
         return std::string();
       }},
      {"--distance", "-d", "N", "edits for fuzzy matching, 0 to 2 (default 1)",
       take_number("--distance", 0, LEXITAB_FUZZY_MAX_DISTANCE, &distance)},
      {"--limit", "-l", "N", "at most N lines from all the files (default: every one)",
       take_number("--limit", 1, 0, &limit_given)},
      {"--json", nullptr, nullptr,
       "one JSON object per key and line: dictionary, file, key, match, form, distance, headwords (control "
       "characters escaped, bytes that are not UTF-8 as U+FFFD)",
       set_flag(&json)},
      color_option(&color)};
  const std::string usage = usage_text(kMatchHead, rows, kMatchTail);
  int status = parse_options(args, "match", usage, rows, &positionals);
  if (status >= 0) return status;
  options.distance = static_cast<int>(distance);
  options.limit = static_cast<std::size_t>(std::min<unsigned long long>(limit_given, SIZE_MAX));
  QueryPlan plan;
  status = plan_query("match", usage, picks, positionals, &plan);
  if (status >= 0) return status;
  if (plan.words.size() > 1) {
    complain("match", "one word at a time: '" + plan.words[0] + "' names no file, and '" + plan.words[1] +
                          "' follows it\n" + usage);
    return STATUS_CANNOT_RUN;
  }
  const std::string& word = plan.words[0];
  if ((options.kind == MatchKind::fuzzy || options.kind == MatchKind::lev) && word.size() > LEXITAB_FUZZY_MAX_KEY) {
    complain("match", "fuzzy matching takes words of at most " + std::to_string(LEXITAB_FUZZY_MAX_KEY) + " bytes");
    return STATUS_CANNOT_RUN;
  }
  options.headwords = json;
  const std::size_t limit = options.limit;
  std::size_t printed = 0;
  std::set<std::string> printed_keys;  // with several dictionaries, a key is printed once
  const bool several = plan.targets.size() > 1;
  KeyDeriver deriver;
  const TextStyle style = standard_output_style(color, json);
  AnswerOutput answer;
  std::FILE* out = answer.file();
  std::size_t printed_from = plan.targets.size();  // the dictionary of the last key printed
  bool found = false, failed = false;
  for (std::size_t f = 0; f < plan.targets.size() && (limit == 0 || printed < limit); ++f) {
    const std::string& path = plan.targets[f].path;
    OpenDictionary file = OpenDictionary::file(path, 0);
    if (file.handle() == nullptr) {
      complain("match", path + ": " + file.failure());
      failed = failed || plan.targets[f].named;
      continue;
    }
    std::string name = dictionary_name(file.handle(), path, plan.targets[f].name);
    // The limit counts the lines printed, and a key an earlier file printed
    // is not printed again: the sink stops the search, not a count of keys
    // the query gives.
    options.limit = 0;
    bool line_breaks = false;
    lexitab_fault fault;
    lexitab_status s = match_word(
        file.handle(), word, options, deriver,
        [&](const Match& m) {
          found = true;
          if (json) {
            print_match_json(out, name, path, m);
          } else if (m.key.find('\n') != std::string::npos) {
            line_breaks = true;
            return true;
          } else if (!several || printed_keys.insert(m.key).second) {
            if (style.rules && printed_from != f && printed_from != plan.targets.size()) {
              std::string rule = rule_line(name, style);
              std::fwrite(rule.data(), 1, rule.size(), out);
            }
            printed_from = f;
            print_key(out, m.key, style);
          } else {
            return true;  // printed for an earlier dictionary
          }
          ++printed;
          return limit == 0 || printed < limit;
        },
        &fault);
    if (line_breaks) complain("match", path + ": keys holding a line break are left out (see --json)");
    if (s == LEXITAB_E_ARGUMENT) {
      answer.show();
      complain("match", "'" + word + "' is not a regular expression " + match_kind_name(options.kind) + " takes");
      return STATUS_CANNOT_RUN;
    }
    if (s != LEXITAB_OK && s != LEXITAB_NOT_FOUND && s != LEXITAB_STOPPED) {
      complain("match", path + ": " + fault_text(fault));
      failed = failed || plan.targets[f].named;
    }
  }
  answer.show();
  return failed ? STATUS_CANNOT_RUN : found ? STATUS_OK : STATUS_FAILED;
}
