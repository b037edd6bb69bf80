// lexitab add: dictionaries of any input format built into the collection.
#include <sys/stat.h>

#include <cstdio>
#include <new>

#include "builder/build_dictionary.h"
#include "inputs/entry.h"
#include "collection/collection.h"
#include "lexitab/commands.h"
#include "lexitab/options.h"
#include "platform/folders.h"

namespace {

const char kAddHead[] =
    "Usage: lexitab add [OPTIONS] FILE...\n"
    "Build each FILE, in any format lexitab build reads (TSV, a dictd .index, a\n"
    "StarDict .ifo, ...), into the collection: NAME.lexitab in the user's folder\n"
    "(the first of the search path: $LEXITAB_PATH's, else\n"
    "~/.local/share/lexitab), NAME being the file's name without its folder and\n"
    "its ending. A dictionary of that name there is replaced, whole or not at\n"
    "all. 'lexitab define -d NAME' then searches it.\n";
const char kAddTail[] =
    "\n"
    "Exit status: 0 every FILE was built, 1 one could not be (the others are),\n"
    "2 usage.\n";

std::string name_of(const std::string& input) {
  std::string name = input.substr(input.find_last_of('/') + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int add_command(const Args& args) {
  bool beside = false, quiet = false;
  std::vector<std::string> inputs;
  std::vector<OptionRow> rows = {
      {"--beside", nullptr, nullptr,
       "build X.lexitab beside each StarDict X.ifo instead, its\nentries raw (as lexitab build --markup raw): what "
       "lexitab sdcv\nand lexitab-sdcv read, at once, where the .ifo lies",
       set_flag(&beside)},
      {"--quiet", "-q", nullptr, "no progress and no summary on standard error", set_flag(&quiet)}};
  const std::string usage = usage_text(kAddHead, rows, kAddTail);
  int status = parse_options(args, "add", usage, rows, &inputs);
  if (status >= 0) return status;
  if (inputs.empty()) {
    complain("add", "a file to add is needed\n" + usage);
    return STATUS_CANNOT_RUN;
  }
  std::string folder = user_folder();
  if (!beside && folder.empty()) {
    complain("add", "no folder to add to: neither LEXITAB_PATH, XDG_DATA_HOME nor HOME is set");
    return STATUS_CANNOT_RUN;
  }
  bool failed = false;
  for (const std::string& input : inputs) {
    BuildOptions options;
    options.inputs = {input};
    options.progress = !quiet;
    options.tool = std::string("lexitab ") + LEXITAB_VERSION;
    if (beside) {
      if (&input_format(options, input) != find_input_format("stardict")) {
        complain("add", input + ": --beside is for StarDict dictionaries (X.ifo), for lexitab sdcv");
        failed = true;
        continue;
      }
      options.markup = MarkupMode::raw;
      options.key_forms = KEY_EXACT;
      options.language = "none";
      options.output = input.substr(0, input.size() - 4) + ".lexitab";
    } else {
      make_folders(folder, 0755);  // else the build says why it cannot write there
      options.output = folder + "/" + name_of(input) + ".lexitab";
    }
    try {
      BuildSummary s = build_dictionary(options);
      if (!quiet) {
        std::fprintf(stderr, "lexitab add: %s: %llu entries, %lld bytes written to %s\n", input.c_str(),
                     static_cast<unsigned long long>(s.entries), static_cast<long long>(s.file_size),
                     options.output.c_str());
      }
    } catch (const BuildError& e) {
      complain("add", e.what());
      failed = true;
    } catch (const std::bad_alloc&) {
      complain("add", input + ": out of memory");
      failed = true;
    }
  }
  return failed ? STATUS_FAILED : STATUS_OK;
}
