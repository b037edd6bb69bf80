// lexitab match: the keys that match a word in the dictionaries given.
#include <cstdio>
#include <set>

#include "inspect/open_dictionary.h"
#include "lexitab/commands.h"
#include "lexitab/options.h"
#include "lexitab/query_output.h"

namespace {

const char kMatchUsage[] =
    "Usage: lexitab match [OPTIONS] FILE... WORD\n"
    "Print the keys of the dictionaries that match WORD as typed, or one of its\n"
    "forms the dictionary stores keys in (case-folded, without accents), one a\n"
    "line, each once, the dictionaries' keys in the order given. Control\n"
    "characters are shown as U+FFFD, so that none acts on the terminal.\n"
    "\n"
    "Options:\n"
    "  -s, --strategy S  exact (default): the keys the forms are; prefix: the keys\n"
    "                    that begin with one, in byte order; fuzzy: the keys within\n"
    "                    --distance edits of one (bytes inserted, deleted or\n"
    "                    replaced, adjacent ones swapped), closest first; and\n"
    "                    dictd's: nprefix (SKIP#COUNT#PREFIX), substring, suffix,\n"
    "                    re (POSIX extended regular expression), regexp (POSIX\n"
    "                    basic), soundex, lev (fuzzy at distance 1), word, first,\n"
    "                    last (one of the key's words, its first, its last); those\n"
    "                    from substring to last read every key of the file\n"
    "  -d, --distance N  edits for fuzzy matching, 0 to 2 (default 1)\n"
    "  -l, --limit N     at most N lines from all the files (default: every one)\n"
    "      --json        one JSON object per key and line: dictionary, file, key,\n"
    "                    match, form, distance, headwords (control characters\n"
    "                    escaped, bytes that are not UTF-8 as U+FFFD)\n"
    "  -h, --help        show this help\n"
    "\n"
    "A key holding a line break is given with --json only.\n"
    "\n"
    "Exit status: 0 a key matched, 1 none did, 2 usage, or a dictionary that\n"
    "cannot be read or is damaged (the others are still searched).\n";

}  // namespace

int match_command(const Args& args) {
  bool json = false;
  MatchOptions options;
  long long number = 0;
  std::vector<std::string> positionals;
  int status = parse_options(
      args, "match", kMatchUsage,
      {{"--json", nullptr, false,
        [&json](const std::string&) {
          json = true;
          return std::string();
        }},
       {"--strategy", "-s", true,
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
       {"--distance", "-d", true,
        [&](const std::string& v) {
          if (!parse_count(v, 0, LEXITAB_FUZZY_MAX_DISTANCE, &number)) {
            return "--distance takes 0, 1 or 2, not '" + v + "'";
          }
          options.distance = static_cast<int>(number);
          return std::string();
        }},
       {"--limit", "-l", true,
        [&](const std::string& v) {
          if (!parse_count(v, 1, 1LL << 40, &number)) return "--limit takes a whole number from 1, not '" + v + "'";
          options.limit = static_cast<std::size_t>(number);
          return std::string();
        }}},
      &positionals);
  if (status >= 0) return status;
  if (positionals.size() < 2) {
    complain("match", std::string("a file and a word are needed\n") + kMatchUsage);
    return STATUS_CANNOT_RUN;
  }
  const std::string& word = positionals.back();
  if ((options.kind == MatchKind::fuzzy || options.kind == MatchKind::lev) && word.size() > LEXITAB_FUZZY_MAX_KEY) {
    complain("match", "fuzzy matching takes words of at most " + std::to_string(LEXITAB_FUZZY_MAX_KEY) + " bytes");
    return STATUS_CANNOT_RUN;
  }
  options.headwords = json;
  const std::size_t limit = options.limit;
  std::size_t printed = 0;
  std::set<std::string> printed_keys;  // with several dictionaries, a key is printed once
  const bool several = positionals.size() > 2;
  KeyDeriver deriver;
  bool found = false, failed = false;
  for (std::size_t f = 0; f + 1 < positionals.size() && (limit == 0 || printed < limit); ++f) {
    const std::string& path = positionals[f];
    OpenDictionary file = OpenDictionary::file(path, 0);
    if (file.handle() == nullptr) {
      complain("match", path + ": " + file.failure());
      failed = true;
      continue;
    }
    std::string name = dictionary_name(file.handle(), path);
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
            print_match_json(name, path, m);
          } else if (m.key.find('\n') != std::string::npos) {
            line_breaks = true;
            return true;
          } else if (!several || printed_keys.insert(m.key).second) {
            print_key(m.key);
          } else {
            return true;  // printed for an earlier dictionary
          }
          ++printed;
          return limit == 0 || printed < limit;
        },
        &fault);
    if (line_breaks) complain("match", path + ": keys holding a line break are left out (see --json)");
    if (s == LEXITAB_E_ARGUMENT) {
      complain("match", "'" + word + "' is not a regular expression " + match_kind_name(options.kind) + " takes");
      return STATUS_CANNOT_RUN;
    }
    if (s != LEXITAB_OK && s != LEXITAB_NOT_FOUND && s != LEXITAB_STOPPED) {
      complain("match", path + ": " + fault_text(fault));
      failed = true;
    }
  }
  return failed ? STATUS_CANNOT_RUN : found ? STATUS_OK : STATUS_FAILED;
}
