// lexitab build: options, then the build pipeline.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "builder/build_dictionary.h"
#include "inputs/entry.h"
#include "inputs/pyglossary_formats.h"
#include "dictfile/header_info.h"
#include "keys/language_tag.h"
#include "lexitab/commands.h"

namespace {

// `line` and then `words`, wrapped before column 80, continued `indent`
// spaces in.
std::string wrapped(std::string line, const std::string& words, std::size_t indent) {
  std::string text;
  for (std::size_t at = 0; at < words.size();) {
    std::size_t end = std::min(words.find(' ', at), words.size());
    if (line.size() + 1 + (end - at) > 79) {
      text += line + "\n";
      line = std::string(indent - 1, ' ');
    }
    line += " " + words.substr(at, end - at);
    at = end + 1;
  }
  return text + line + "\n";
}

// What comes before the options in the usage; the input formats' part
// comes from their table.
std::string build_head() {
  std::string text =
      "Usage: lexitab build [OPTIONS] -o OUTPUT INPUT...\n"
      "Make a lexitab dictionary (version 1.0) from entries.\n"
      "\n"
      "Each input is read in the format its name picks (or --format says):\n";
  for (const InputFormat& f : input_formats()) {
    char head[16];
    std::snprintf(head, sizeof head, "  %-9s", f.name);
    std::string line = head;
    if (std::strlen(f.name) >= 9) line += ' ';  // two spaces after the name, as the completion reads it
    text += wrapped(line, input_format_rule(f), 12);
    for (const char* line = f.usage; *line != '\0';) {
      const char* end = std::strchr(line, '\n');
      std::size_t n = end == nullptr ? std::strlen(line) : static_cast<std::size_t>(end - line);
      text += "            " + std::string(line, n) + "\n";
      line += n + (end == nullptr ? 0 : 1);
    }
  }
  text +=
      "Each line is an entry with its own article; a line that repeats one of its\n"
      "headword's, text and all, is stored once. A key shows the articles of the\n"
      "lines of its headword joined by a blank line in input order.\n"
      "\n"
      "Each entry is stored under the forms of its headword and aliases that\n"
      "--keys names; a key several entries share shows the article of the one\n"
      "whose headword it is first, then the others' in input order.\n";
  return text;
}

// A row's `take` for an option with one of a few named values.
template <typename T>
std::function<std::string(const std::string&)> take_choice(const char* what, std::vector<std::pair<std::string, T>> choices,
                                                             T* target, bool* given = nullptr) {
  return [=](const std::string& v) {
    std::string names;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (v == choices[i].first) {
        *target = choices[i].second;
        if (given != nullptr) *given = true;
        return std::string();
      }
      names += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i].first;
    }
    return std::string("unknown ") + what + " '" + v + "' (" + names + ")";
  };
}

std::function<std::string(const std::string&)> take_text(std::string* target) {
  return [target](const std::string& v) {
    *target = v;
    return std::string();
  };
}

}  // namespace

int build_command(const Args& args) {
  BuildOptions options;
  bool quiet = false;
  bool fold_case = false;
  bool markup_given = false;
  std::uint32_t keys = 0;
  const std::string formats =
      "read every input as FMT: " + input_format_names() + ", or one of pyglossary's formats (through pyglossary)";
  std::vector<OptionRow> rows = {
      {"--output", "-o", "FILE", "the dictionary to write (replaced whole, or left as it was; - writes it to "
       "standard output)", take_text(&options.output)},
      {"--format", "-f", "FMT", formats.c_str(),
       [&options](const std::string& v) {
         options.format = find_input_format(v);
         if (options.format == nullptr && find_pyglossary_format(v) != nullptr) {
           options.format = find_input_format("pyglossary");
           options.pyglossary_format = find_pyglossary_format(v)->name;
         }
         return options.format != nullptr
                    ? std::string()
                    : "unknown format '" + v + "' (" + input_format_names() + ", or a format of pyglossary's)";
       }},
      {"--dict", nullptr, "FILE", "the .dict or .dict.dz of a single dictd index", take_text(&options.dict_text)},
      {"--markup", nullptr, "MODE",
       "StarDict fields and MDict articles: render (the default: markup turned into plain text a terminal shows), "
       "keep (stored as they are, control characters included; define, match and serve show those as U+FFFD) or "
       "raw (StarDict: each entry's data as the .dict holds it, and synonyms by their case fold: what 'lexitab "
       "sdcv' reads)",
       take_choice<MarkupMode>("markup mode",
                               {{"render", MarkupMode::render}, {"keep", MarkupMode::keep}, {"raw", MarkupMode::raw}},
                               &options.markup, &markup_given)},
      {"--encoding", nullptr, "NAME",
       "DSL without a byte order mark: utf-16le, utf-16be, utf-8 or a name ICU's converters know (cp1251 ...; not "
       "in the static lexitab); default: UTF-16 when it looks so, else UTF-8",
       take_text(&options.encoding)},
      {"--keys", nullptr, "FORMS",
       "the forms stored, comma-separated: exact (as written), folded (Unicode simple case folding), unaccented "
       "(folded, diacritics removed), letters (unaccented, and only letters, digits and single spaces: Caf'e as "
       "cafe); default: all four (exact alone in a build without ICU)",
       [&keys](const std::string& v) {
         std::string error;
         return parse_key_forms(v, &keys, &error) ? std::string() : error;
       }},
      {"--fold-case", nullptr, nullptr, "the same as --keys folded", set_flag(&fold_case)},
      {"--language", nullptr, "TAG",
       "also store the inflected forms of each headword as keys of its entry ('went' for go, 'chevaux' for "
       "cheval), as Hunspell's dictionary for TAG (en, de, fr, es, ru, pt-BR, ...) and the language's word list "
       "give them; default: the input's own language (StarDict lang=) when its Hunspell dictionary is installed; "
       "none: no language",
       [&options](const std::string& v) {
         if (v != "none" && (!valid_language_tag(v) || v.size() > static_cast<std::size_t>(HEADER_LANGUAGE_SIZE))) {
           return "--language " + v + ": not a language tag (en, de, fr, pt-BR, ...) or none";
         }
         options.language = v;
         return std::string();
       }},
      {"--name", nullptr, "TEXT",
       "the dictionary's name in the header (default: the first input's own: dictd 00-database-short, StarDict "
       "bookname, MDict Title)",
       take_text(&options.name)},
      {"--description", nullptr, "TEXT",
       "its description (default: 00-database-info, the .ifo's author, website, date and description, or MDict's "
       "Description)",
       take_text(&options.description)},
      {"--layout", nullptr, "ORDER",
       "how nodes are ordered: pages (default: packed into 4 KiB pages so a lookup reads few), depth-first, "
       "breadth-first",
       take_choice<NodeLayout>("layout",
                               {{"pages", NodeLayout::pages},
                                {"depth-first", NodeLayout::depth_first},
                                {"breadth-first", NodeLayout::breadth_first}},
                               &options.layout)},
      {"--key-list", nullptr, nullptr,
       "also write the list of keys that substring, suffix, re, regexp, soundex, word, first and last search (16 "
       "bytes a key besides its own), so that match and serve read it from the file instead of listing the keys "
       "in memory",
       set_flag(&options.key_list)},
      {"--quiet", "-q", nullptr, "no progress and no summary on standard error", set_flag(&quiet)}};
  const std::string usage = usage_text(build_head(), rows, "");
  int status = parse_options(args, "build", usage, rows, &options.inputs);
  if (status >= 0) return status;
  if (options.output.empty() || options.inputs.empty()) {
    complain("build", "an output (-o) and at least one input are needed\n" + usage);
    return STATUS_CANNOT_RUN;
  }
  if (!options.dict_text.empty() && options.inputs.size() != 1) {
    complain("build", "--dict goes with a single dictd index");
    return STATUS_CANNOT_RUN;
  }
  // An option that concerns one format alone is an error, not ignored,
  // when no input is read in that format.
  const InputFormat& first = input_format(options, options.inputs[0]);
  if (!options.dict_text.empty() && &first != find_input_format("dictd")) {
    complain("build", "--dict goes with a dictd index, and " + options.inputs[0] + " is read as " + first.title +
                          " (--format dictd reads it as an index)");
    return STATUS_CANNOT_RUN;
  }
  if (markup_given) {
    const InputFormat* stardict = find_input_format("stardict");
    const InputFormat* mdict = find_input_format("mdict");
    bool any = false;
    for (const std::string& input : options.inputs) {
      const InputFormat* f = &input_format(options, input);
      any = any || f == stardict || f == mdict;
    }
    if (!any) {
      complain("build", "--markup goes with StarDict or MDict input, and no input is read as either (names ending "
                        "in .ifo or .mdx are, or --format stardict or mdict)");
      return STATUS_CANNOT_RUN;
    }
    for (const std::string& input : options.inputs) {
      if (options.markup == MarkupMode::raw && &input_format(options, input) != stardict) {
        complain("build", "--markup raw goes with StarDict input alone, and " + input + " is read as " +
                              input_format(options, input).title);
        return STATUS_CANNOT_RUN;
      }
    }
  }
  if (!options.encoding.empty()) {
    const InputFormat* dsl = find_input_format("dsl");
    bool any = false;
    for (const std::string& input : options.inputs) any = any || &input_format(options, input) == dsl;
    if (!any) {
      complain("build", "--encoding goes with DSL input, and no input is read as DSL (names ending in .dsl or "
                        ".dsl.dz are, or --format dsl)");
      return STATUS_CANNOT_RUN;
    }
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
                   "lexitab build: %llu entries (%llu repeated lines stored once), %llu keys (%s), %llu article records, "
                   "%llu nodes, %lld bytes written to %s\n",
                   static_cast<unsigned long long>(s.entries), static_cast<unsigned long long>(s.repeated),
                   static_cast<unsigned long long>(s.keys), key_forms_text(s.key_forms).c_str(),
                   static_cast<unsigned long long>(s.records), static_cast<unsigned long long>(s.nodes),
                   static_cast<long long>(s.file_size), options.output.c_str());
      if (s.read.stardict_inputs > 0) {
        std::fprintf(stderr, "lexitab build: from StarDict: %llu synonyms, %llu binary fields skipped, %llu entries "
                     "without text\n", static_cast<unsigned long long>(s.read.synonyms),
                     static_cast<unsigned long long>(s.read.binary_fields),
                     static_cast<unsigned long long>(s.read.entries_without_text));
      }
      if (s.read.mdict_inputs > 0) {
        std::fprintf(stderr, "lexitab build: from MDict: %llu links made keys, %llu links to no entry left out, "
                     "%llu resources in %llu .mdd files left out\n", static_cast<unsigned long long>(s.read.links),
                     static_cast<unsigned long long>(s.read.broken_links),
                     static_cast<unsigned long long>(s.read.resources),
                     static_cast<unsigned long long>(s.read.resource_files));
      }
      if (s.read.dsl_inputs > 0) {
        std::fprintf(stderr, "lexitab build: from DSL: %llu subentries, %llu media references skipped\n",
                     static_cast<unsigned long long>(s.read.dsl_subentries),
                     static_cast<unsigned long long>(s.read.media_skipped));
      }
      if (s.inflected > 0) {
        std::fprintf(stderr, "lexitab build: %llu inflected forms of headwords stored as keys (%s)\n",
                     static_cast<unsigned long long>(s.inflected), s.language.c_str());
      } else if (!s.no_forms.empty()) {
        std::fprintf(stderr, "lexitab build: no inflected forms for the input's language %s: %s\n",
                     s.language.c_str(), s.no_forms.c_str());
      }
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
