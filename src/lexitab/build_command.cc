// lexitab build: options, then the build pipeline.
#include <csignal>
#include <cstdio>

#include "builder/build_dictionary.h"
#include "builder/entry.h"
#include "dictfile/header_info.h"
#include "lexitab/commands.h"

namespace {

const char kBuildUsage[] =
    "Usage: lexitab build [OPTIONS] -o OUTPUT INPUT...\n"
    "Make a lexitab dictionary (version 1.0) from entries.\n"
    "\n"
    "Inputs are TSV files (headword TAB article; \\n \\t \\r \\\\ escapes in the\n"
    "article; a line alias TAB \\=headword gives headword's entry one more key;\n"
    "'-' reads standard input) or dictd .index files, whose .dict.dz or .dict\n"
    "beside them holds the text. Duplicate headwords are merged, their articles\n"
    "joined by a blank line in input order.\n"
    "\n"
    "Each entry is stored under the forms of its headword and aliases that\n"
    "--keys names; a key several entries share shows the article of the one\n"
    "whose headword it is first, then the others' in input order.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   the dictionary to write (replaced whole, or left as it was)\n"
    "  -f, --format FMT    read every input as FMT: tsv or dictd (default: dictd\n"
    "                      for names ending in .index, tsv otherwise)\n"
    "      --dict FILE     the .dict or .dict.dz of a single dictd index\n"
    "      --keys FORMS    the forms stored, comma-separated: exact (as written),\n"
    "                      folded (Unicode simple case folding), unaccented (folded,\n"
    "                      diacritics removed); default: all three (exact alone\n"
    "                      in a build without ICU)\n"
    "      --fold-case     the same as --keys folded\n"
    "      --name TEXT     the dictionary's name in the header (default: a dictd\n"
    "                      input's 00-database-short)\n"
    "      --description TEXT  its description (default: 00-database-info)\n"
    "      --layout ORDER  how nodes are ordered: pages (default: packed into 4 KiB\n"
    "                      pages so a lookup reads few), depth-first, breadth-first\n"
    "  -q, --quiet         no progress and no summary on standard error\n"
    "  -h, --help          show this help\n";

}  // namespace

int build_command(const Args& args) {
  BuildOptions options;
  bool quiet = false;
  bool fold_case = false;
  std::uint32_t keys = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> const std::string* {
      if (i + 1 >= args.size()) {
        complain("build", std::string(name) + " needs a value");
        return nullptr;
      }
      return &args[++i];
    };
    if (a == "-h" || a == "--help") {
      std::fputs(kBuildUsage, stdout);
      return STATUS_OK;
    } else if (a == "-o" || a == "--output") {
      const std::string* v = value("--output");
      if (!v) return STATUS_CANNOT_RUN;
      options.output = *v;
    } else if (a == "-f" || a == "--format") {
      const std::string* v = value("--format");
      if (!v) return STATUS_CANNOT_RUN;
      if (*v == "tsv") {
        options.format = InputFormat::tsv;
      } else if (*v == "dictd") {
        options.format = InputFormat::dictd;
      } else {
        complain("build", "unknown format '" + *v + "' (tsv or dictd)");
        return STATUS_CANNOT_RUN;
      }
    } else if (a == "--dict") {
      const std::string* v = value("--dict");
      if (!v) return STATUS_CANNOT_RUN;
      options.dict_text = *v;
    } else if (a == "--layout") {
      const std::string* v = value("--layout");
      if (!v) return STATUS_CANNOT_RUN;
      if (*v == "pages") {
        options.layout = NodeLayout::pages;
      } else if (*v == "depth-first") {
        options.layout = NodeLayout::depth_first;
      } else if (*v == "breadth-first") {
        options.layout = NodeLayout::breadth_first;
      } else {
        complain("build", "unknown layout '" + *v + "' (pages, depth-first or breadth-first)");
        return STATUS_CANNOT_RUN;
      }
    } else if (a == "--keys") {
      const std::string* v = value("--keys");
      if (!v) return STATUS_CANNOT_RUN;
      std::string error;
      if (!parse_key_forms(*v, &keys, &error)) {
        complain("build", error);
        return STATUS_CANNOT_RUN;
      }
    } else if (a == "--fold-case") {
      fold_case = true;
    } else if (a == "--name" || a == "--description") {
      const std::string* v = value(a.c_str());
      if (!v) return STATUS_CANNOT_RUN;
      (a == "--name" ? options.name : options.description) = *v;
    } else if (a == "-q" || a == "--quiet") {
      quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      complain("build", "unknown option '" + a + "'\n" + kBuildUsage);
      return STATUS_CANNOT_RUN;
    } else {
      options.inputs.push_back(a);
    }
  }
  if (options.output.empty() || options.inputs.empty()) {
    complain("build", std::string("an output (-o) and at least one input are needed\n") + kBuildUsage);
    return STATUS_CANNOT_RUN;
  }
  if (!options.dict_text.empty() && options.inputs.size() != 1) {
    complain("build", "--dict goes with a single dictd index");
    return STATUS_CANNOT_RUN;
  }
  if (!options.dict_text.empty() && input_format(options, options.inputs[0]) != InputFormat::dictd) {
    complain("build", "--dict goes with a dictd index, and " + options.inputs[0] +
                          " is read as TSV (--format dictd reads it as an index)");
    return STATUS_CANNOT_RUN;
  }
  // A file-size limit (ulimit -f) then fails the write with EFBIG, which is
  // reported like a full disk, instead of killing the build.
  std::signal(SIGXFSZ, SIG_IGN);
  if (fold_case && keys != 0) {
    complain("build", "--fold-case is --keys folded: give one of them");
    return STATUS_CANNOT_RUN;
  }
  options.key_forms = fold_case ? static_cast<std::uint32_t>(KEY_FOLDED) : keys;
  options.progress = !quiet;
  options.tool = std::string("lexitab ") + LEXITAB_VERSION;
  try {
    BuildSummary s = build_dictionary(options);
    if (!quiet) {
      std::fprintf(stderr,
                   "lexitab build: %llu entries (%llu duplicates merged), %llu keys (%s), %llu article records, "
                   "%llu nodes, %lld bytes written to %s\n",
                   static_cast<unsigned long long>(s.entries), static_cast<unsigned long long>(s.merged),
                   static_cast<unsigned long long>(s.keys), key_forms_text(s.key_forms).c_str(),
                   static_cast<unsigned long long>(s.records), static_cast<unsigned long long>(s.nodes),
                   static_cast<long long>(s.file_size), options.output.c_str());
      if (s.exact_only > 0) {
        std::fprintf(stderr, "lexitab build: %llu headwords or aliases are not UTF-8: stored as they stand only\n",
                     static_cast<unsigned long long>(s.exact_only));
      }
    }
    return STATUS_OK;
  } catch (const BuildError& e) {
    complain("build", e.what());
  } catch (const std::bad_alloc&) {
    complain("build", "out of memory");
  }
  return STATUS_FAILED;
}
