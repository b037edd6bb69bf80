// lexitab build: options, then the build pipeline.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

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

// The usage text; the input formats' part comes from their table.
std::string build_usage() {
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
      "whose headword it is first, then the others' in input order.\n"
      "\n"
      "Options:\n" +
      std::string("  -o, --output FILE   the dictionary to write (replaced whole, or left as it was;\n") +
      "                      - writes it to standard output)\n" +
      wrapped("  -f, --format FMT    read every input as FMT:",
              input_format_names() + ", or one of pyglossary's formats (through pyglossary)", 22) +
      "      --dict FILE     the .dict or .dict.dz of a single dictd index\n"
      "      --markup MODE   StarDict fields and MDict articles: render (the default:\n"
      "                      markup turned into plain text a terminal shows) or keep\n"
      "                      (stored as they are, control characters included;\n"
      "                      define, match and serve show those as U+FFFD)\n"
      "      --encoding NAME DSL without a byte order mark: utf-16le, utf-16be, utf-8\n"
      "                      or a name ICU's converters know (cp1251 ...; not in the\n"
      "                      static lexitab); default: UTF-16 when it looks so, else\n"
      "                      UTF-8\n"
      "      --keys FORMS    the forms stored, comma-separated: exact (as written),\n"
      "                      folded (Unicode simple case folding), unaccented (folded,\n"
      "                      diacritics removed), letters (unaccented, and only\n"
      "                      letters, digits and single spaces: Caf'e as cafe);\n"
      "                      default: all four (exact alone in a build without ICU)\n"
      "      --fold-case     the same as --keys folded\n"
      "      --language TAG  also store the inflected forms of each headword as keys\n"
      "                      of its entry ('went' for go, 'chevaux' for cheval), as\n"
      "                      Hunspell's dictionary for TAG (en, de, fr, es, ru,\n"
      "                      pt-BR, ...) and the language's word list give them;\n"
      "                      default: the input's own language (StarDict lang=)\n"
      "                      when its Hunspell dictionary is installed; none: no\n"
      "                      language\n"
      "      --name TEXT     the dictionary's name in the header (default: the first\n"
      "                      input's own: dictd 00-database-short, StarDict bookname,\n"
      "                      MDict Title)\n"
      "      --description TEXT  its description (default: 00-database-info, the .ifo's\n"
      "                      author, website, date and description, or MDict's\n"
      "                      Description)\n"
      "      --layout ORDER  how nodes are ordered: pages (default: packed into 4 KiB\n"
      "                      pages so a lookup reads few), depth-first, breadth-first\n"
      "  -q, --quiet         no progress and no summary on standard error\n"
      "  -h, --help          show this help\n";
  return text;
}

}  // namespace

int build_command(const Args& args) {
  BuildOptions options;
  bool quiet = false;
  bool fold_case = false;
  bool markup_given = false;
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
      std::fputs(build_usage().c_str(), stdout);
      return STATUS_OK;
    } else if (a == "-o" || a == "--output") {
      const std::string* v = value("--output");
      if (!v) return STATUS_CANNOT_RUN;
      options.output = *v;
    } else if (a == "-f" || a == "--format") {
      const std::string* v = value("--format");
      if (!v) return STATUS_CANNOT_RUN;
      options.format = find_input_format(*v);
      if (options.format == nullptr && find_pyglossary_format(*v) != nullptr) {
        options.format = find_input_format("pyglossary");
        options.pyglossary_format = find_pyglossary_format(*v)->name;
      }
      if (options.format == nullptr) {
        complain("build", "unknown format '" + *v + "' (" + input_format_names() + ", or a format of pyglossary's)");
        return STATUS_CANNOT_RUN;
      }
    } else if (a == "--dict") {
      const std::string* v = value("--dict");
      if (!v) return STATUS_CANNOT_RUN;
      options.dict_text = *v;
    } else if (a == "--markup") {
      const std::string* v = value("--markup");
      if (!v) return STATUS_CANNOT_RUN;
      if (*v == "render") {
        options.markup = MarkupMode::render;
      } else if (*v == "keep") {
        options.markup = MarkupMode::keep;
      } else {
        complain("build", "unknown markup mode '" + *v + "' (render or keep)");
        return STATUS_CANNOT_RUN;
      }
      markup_given = true;
    } else if (a == "--encoding") {
      const std::string* v = value("--encoding");
      if (!v) return STATUS_CANNOT_RUN;
      options.encoding = *v;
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
    } else if (a == "--language") {
      const std::string* v = value("--language");
      if (!v) return STATUS_CANNOT_RUN;
      if (*v != "none" && (!valid_language_tag(*v) || v->size() > static_cast<std::size_t>(HEADER_LANGUAGE_SIZE))) {
        complain("build", "--language " + *v + ": not a language tag (en, de, fr, pt-BR, ...) or none");
        return STATUS_CANNOT_RUN;
      }
      options.language = *v;
    } else if (a == "--fold-case") {
      fold_case = true;
    } else if (a == "--name" || a == "--description") {
      const std::string* v = value(a.c_str());
      if (!v) return STATUS_CANNOT_RUN;
      (a == "--name" ? options.name : options.description) = *v;
    } else if (a == "-q" || a == "--quiet") {
      quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      complain("build", "unknown option '" + a + "'\n" + build_usage());
      return STATUS_CANNOT_RUN;
    } else {
      options.inputs.push_back(a);
    }
  }
  if (options.output.empty() || options.inputs.empty()) {
    complain("build", "an output (-o) and at least one input are needed\n" + build_usage());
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
