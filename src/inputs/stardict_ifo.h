// The .ifo of a StarDict dictionary: a first line that names the format,
// then `key=value` lines that give the version, the counts and sizes the
// other files are checked against, how article data is typed, and who
// made the dictionary.
#pragma once

#include <cstdint>
#include <string>

// The first line of every .ifo.
constexpr char STARDICT_IFO_MAGIC[] = "StarDict's dict ifo file";

struct StardictInfo {
  std::string version;             // "2.4.2" or "3.0.0"
  std::uint64_t wordcount = 0;     // entries in the .idx
  std::uint64_t idxfilesize = 0;   // bytes of the .idx, uncompressed
  std::uint64_t synwordcount = 0;  // words in the .syn
  bool has_synwordcount = false;
  int idxoffsetbits = 32;          // width of a .idx data offset: 32, or 64 (version 3.0.0)
  std::string sametypesequence;    // the types of every entry's fields; empty: each field names its own
  // What the dictionary says of itself, as written (HTML: <br> for a line break).
  std::string bookname, description, author, website, date;
  // The language of its headwords, as some writers give it: "fr", or
  // "fr-en" (headwords' language, then the articles'); "" when not said.
  std::string lang;
  // The .ifo lines of the claims the other files are checked against, for messages.
  std::uint64_t wordcount_line = 0, idxfilesize_line = 0, synwordcount_line = 0;
};

// Parses the text of a .ifo. Throws BuildError "path:line: reason" for a
// file that is not a .ifo (first line), a version other than 2.4.2 and
// 3.0.0, a line without '=', a missing or malformed wordcount or
// idxfilesize, idxoffsetbits other than 32 and 64 (or 64 before 3.0.0), a
// sametypesequence with a byte that is not a letter, or a key the reading
// depends on given twice. Unknown keys are ignored; of a descriptive key
// given twice the last counts.
StardictInfo parse_stardict_ifo(const std::string& text, const std::string& path);

// What the dictionary says of itself as plain text, for a header's
// description: author, website and date on lines of their own (those it
// gives), then a blank line and the description; markup in them rendered
// as HTML. The book name is not included: it is the dictionary's name.
std::string stardict_description(const StardictInfo& info);

// The book name as plain text.
std::string stardict_name(const StardictInfo& info);
