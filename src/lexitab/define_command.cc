// lexitab define: the entries of a word in each dictionary given.
#include <cstdio>
#include <new>

#include "inspect/open_dictionary.h"
#include "lexitab/commands.h"
#include "lexitab/options.h"
#include "lexitab/query_output.h"

namespace {

const char kDefineUsage[] =
    "Usage: lexitab define [--json] FILE... WORD\n"
    "Print the entries of WORD in each dictionary, in the order given: those of\n"
    "WORD as typed, then of its forms the dictionary stores keys in (case-folded,\n"
    "without accents, as 'lexitab info' lists them), each entry once, with its\n"
    "headword and its own article. A dictionary without an entry table (an\n"
    "earlier build) gives what each key shows, under the key. Control\n"
    "characters (ESC and the others but newline and tab) are shown as U+FFFD,\n"
    "so that none acts on the terminal.\n"
    "\n"
    "Options:\n"
    "      --json  one JSON object per entry and line: dictionary, file, key,\n"
    "              form, headword, aliases, article (control characters\n"
    "              escaped, bytes that are not UTF-8 as U+FFFD)\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 an entry was found, 1 none was, 2 usage, or a dictionary\n"
    "that cannot be read or is damaged (the others are still searched).\n";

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
      lexitab_status s = define_word(file.handle(), word, deriver, &definitions, &fault);
      if (s != LEXITAB_OK && s != LEXITAB_NOT_FOUND) {
        complain("define", path + ": " + fault_text(fault));
        failed = true;
        continue;
      }
      for (const EntryDefinition& d : definitions) {
        if (json) {
          print_definition_json(name, path, d);
        } else {
          print_definition(name, d, first);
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
  return failed ? STATUS_CANNOT_RUN : found ? STATUS_OK : STATUS_FAILED;
}
