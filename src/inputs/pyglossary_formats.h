// The formats lexitab build reads through pyglossary: those its Debian
// package (python3-pyglossary 4.5) reads and no reader of our own does. The
// list is kept here rather than asked of pyglossary at run time, since
// starting it costs about a second and --help should not; a test holds the
// suffixes and usage text below to this table.
#pragma once

#include <string_view>

struct PyglossaryFormat {
  const char* name;         // pyglossary's --read-format name, as lexitab build's --format takes it too
  const char* description;
  const char* suffix;       // the name's ending pyglossary knows it by; "": none (--format names it)
};

inline constexpr PyglossaryFormat PYGLOSSARY_FORMATS[] = {
    {"Aard2Slob", "Aard 2", ".slob"},
    {"ABCMedicalNotes", "ABC Medical Notes (SQLite3)", ""},
    {"Almaany", "Almaany.com (SQLite3)", ""},
    {"AppleDictBin", "AppleDict binary", ".dictionary"},
    {"BabylonBgl", "Babylon", ".bgl"},
    {"CC-CEDICT", "CC-CEDICT", ".u8"},
    {"cc-kedict", "cc-kedict", ""},
    {"CrawlerDir", "crawler directory", ".crawler"},
    {"Csv", "CSV", ".csv"},
    {"Dicformids", "DictionaryForMIDs", ".mids"},
    {"Dictcc", "Dict.cc (SQLite3)", ""},
    {"Dictcc_split", "Dict.cc (SQLite3), split", ""},
    {"Dictunformat", "dictunformat output", ".dictunformat"},
    {"DigitalNK", "DigitalNK (SQLite3)", ""},
    {"Dictfile", "Kobo dictfile", ".df"},
    {"Edlin", "EDLIN", ".edlin"},
    {"FreeDict", "FreeDict TEI", ".tei"},
    {"GettextPo", "gettext", ".po"},
    {"JMDict", "JMDict", ""},
    {"LingoesLDF", "Lingoes source", ".ldf"},
    // .mdx is MDict's reader of our own; --format OctopusMdict hands one to
    // pyglossary's reader instead (a file ours refuses, say).
    {"OctopusMdict", "MDict", ""},
    {"Sdict", "Sdictionary", ".dct"},
    {"WiktionaryDump", "Wiktionary dump", ""},
    {"Wordset", "Wordset.org JSON directory", ""},
    {"Zim", "Zim (Kiwix)", ".zim"},
};

// The suffixes of the table, as the table of input formats takes them.
#define PYGLOSSARY_SUFFIXES \
  ".slob|.dictionary|.bgl|.u8|.crawler|.csv|.mids|.dictunformat|.df|.edlin|.tei|.po|.ldf|.dct|.zim"

#define PYGLOSSARY_USAGE                                                \
  "through pyglossary (package python3-pyglossary), converted to a\n"   \
  "temporary StarDict dictionary first: Aard 2, AppleDict binary,\n"    \
  "Babylon, CC-CEDICT, CSV, DictionaryForMIDs, Kobo dictfile, EDLIN,\n" \
  "FreeDict TEI, gettext, Lingoes source, Sdictionary, Zim. --format\n" \
  "NAME reads every input in one of pyglossary's formats: Aard2Slob,\n" \
  "ABCMedicalNotes, Almaany, AppleDictBin, BabylonBgl, CC-CEDICT,\n"    \
  "cc-kedict, CrawlerDir, Csv, Dicformids, Dictcc, Dictcc_split,\n"     \
  "Dictunformat, DigitalNK, Dictfile, Edlin, FreeDict, GettextPo,\n"    \
  "JMDict, LingoesLDF, OctopusMdict, Sdict, WiktionaryDump, Wordset,\n" \
  "Zim"

// The table's format called `name` (any case), or nullptr.
inline const PyglossaryFormat* find_pyglossary_format(std::string_view name) {
  for (const PyglossaryFormat& f : PYGLOSSARY_FORMATS) {
    std::string_view n = f.name;
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < n.size() && same; ++i) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      same = lower(n[i]) == lower(name[i]);
    }
    if (same) return &f;
  }
  return nullptr;
}
