// The table of input formats, and the choice of a format by name.
#include "inputs/input_formats.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "inputs/pyglossary_formats.h"

// Each reader's entry point, defined beside the reader.
void read_tsv_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress);
void read_dictd_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress);
void read_stardict_input(const std::string& path, const ReadSettings& settings, InputTable& table,
                         Progress& progress);
std::vector<std::string> tsv_input_files(const std::string& path, const ReadSettings& settings);
std::vector<std::string> dictd_input_files(const std::string& path, const ReadSettings& settings);
std::vector<std::string> stardict_input_files(const std::string& path, const ReadSettings& settings);
void read_mdict_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress);
std::vector<std::string> mdict_input_files(const std::string& path, const ReadSettings& settings);
void read_dsl_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress);
void read_xdxf_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress);
void read_pyglossary_input(const std::string& path, const ReadSettings& settings, InputTable& table,
                           Progress& progress);

namespace {

// The files a reader that opens its input alone opens (DSL, XDXF, and
// pyglossary's, which is handed the input's name).
std::vector<std::string> input_itself(const std::string& path, const ReadSettings&) { return {path}; }

const InputFormat FORMATS[] = {
    {"tsv", "TSV", "",
     "a line headword TAB article (\\n \\t \\r \\\\ escapes in the article;\n"
     "a line alias TAB \\=headword gives headword's entry one more key);\n"
     "'-' reads standard input",
     read_tsv_input, tsv_input_files},
    {"dictd", "dictd", ".index",
     "a dictd index; the text is the .dict.dz or .dict beside it (or\n"
     "the one --dict names)",
     read_dictd_input, dictd_input_files},
    {"stardict", "StarDict", ".ifo",
     "a StarDict dictionary: the .idx, .dict and optional .syn beside it\n"
     "(each may be gzip-compressed); each .syn word is one more key of\n"
     "the entry it names",
     read_stardict_input, stardict_input_files},
    {"mdict", "MDict", ".mdx|.mdd",
     "an MDict dictionary (versions 1.2 and 2.0); each @@@LINK= redirect\n"
     "is one more key of the entry it names; the .mdd resource files\n"
     "beside it are left out (one given as input is refused)",
     read_mdict_input, mdict_input_files},
    {"dsl", "DSL", ".dsl|.dsl.dz",
     "a Lingvo DSL source, UTF-16 or UTF-8 by its byte order mark (else\n"
     "as --encoding says), .dsl.dz dictzipped; every headword of a card,\n"
     "in each form its (optional) parts give, and every @ subentry is an\n"
     "entry; the card's tags are rendered as plain text",
     read_dsl_input, input_itself},
    {"xdxf", "XDXF", ".xdxf|.xdxf.dz",
     "an XDXF dictionary (visual, or <lexicon> of XDXF 2): every <ar> an\n"
     "entry under each of its <k> keys, its markup rendered as plain text",
     read_xdxf_input, input_itself},
    // The last of the rows with suffixes: a suffix a reader of our own
    // claims is read by that reader.
    {"pyglossary", "pyglossary", PYGLOSSARY_SUFFIXES, PYGLOSSARY_USAGE, read_pyglossary_input, input_itself},
};

// Calls `each` with every suffix of a row's list, apart by '|'.
template <class Each>
void for_each_suffix(std::string_view suffixes, Each each) {
  while (!suffixes.empty()) {
    std::string_view one = suffixes.substr(0, suffixes.find('|'));
    each(one);
    suffixes.remove_prefix(std::min(suffixes.size(), one.size() + 1));
  }
}

// Whether `path` ends in `suffix`, or in one of the suffixes it lists apart
// by '|', with a name before it.
bool named_by_suffix(std::string_view path, std::string_view suffix) {
  bool named = false;
  for_each_suffix(suffix, [&](std::string_view one) {
    named = named || (path.size() > one.size() && path.substr(path.size() - one.size()) == one);
  });
  return named;
}

// Files that are a part of a dictionary read through another file of it.
struct DictionaryPart {
  const char* suffix;  // the part's
  const char* what;    // what it holds
};
constexpr DictionaryPart PARTS[] = {
    {".dict.dz", "text"}, {".dict", "text"}, {".idx.gz", "index"}, {".idx", "index"},
    {".syn.gz", "synonyms"}, {".syn", "synonyms"},
};

bool file_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string part_of_a_dictionary(const std::string& path) {
  for (const DictionaryPart& p : PARTS) {
    std::string_view suffix = p.suffix;
    if (!named_by_suffix(path, suffix)) continue;
    std::string base = path.substr(0, path.size() - suffix.size());
    bool dictd = suffix.substr(0, 5) == ".dict";
    if (dictd && file_exists(base + ".index")) {
      return "the " + std::string(p.what) + " of the dictd dictionary " + base + ".index: give the index (its text is "
             "found beside it, or named by --dict)";
    }
    if (file_exists(base + ".ifo")) {
      return "the " + std::string(p.what) + " of the StarDict dictionary " + base + ".ifo: give the .ifo (the "
             ".idx, .dict and .syn beside it are read with it)";
    }
    return std::string("named as the ") + p.what + " of a dictd or StarDict dictionary, which is read through its " +
           (dictd ? ".index (dictd) or " : "") + ".ifo (StarDict); --format tsv reads it as TSV";
  }
  return "";
}

std::span<const InputFormat> input_formats() { return FORMATS; }

const InputFormat* find_input_format(std::string_view name) {
  for (const InputFormat& f : FORMATS) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

const InputFormat& input_format_for_name(std::string_view path) {
  const InputFormat* fallback = nullptr;
  for (const InputFormat& f : FORMATS) {
    if (named_by_suffix(path, f.suffix)) return f;
    if (*f.suffix == '\0') fallback = &f;
  }
  return *fallback;
}

std::string input_format_names() {
  std::string text;
  std::size_t n = std::size(FORMATS);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += i + 1 == n ? " or " : ", ";
    text += FORMATS[i].name;
  }
  return text;
}

std::string input_format_rule(const InputFormat& format) {
  std::vector<std::string_view> suffixes;
  for_each_suffix(format.suffix, [&](std::string_view suffix) { suffixes.push_back(suffix); });
  if (suffixes.empty()) return "any other name";
  std::string text = "names ending in ";
  for (std::size_t i = 0; i < suffixes.size(); ++i) {
    if (i > 0) text += i + 1 == suffixes.size() ? " or " : ", ";
    text += suffixes[i];
  }
  return text;
}
