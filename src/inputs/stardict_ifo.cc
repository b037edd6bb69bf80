// Parsing a StarDict .ifo: line by line, each known key checked as it comes.
#include "inputs/stardict_ifo.h"


#include "inputs/entry.h"
#include "markup/markup.h"

namespace {

bool parse_count(const std::string& value, std::uint64_t* out) {
  if (value.empty() || value.size() > 19) return false;  // 19 digits always fit in 64 bits
  std::uint64_t v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *out = v;
  return true;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string plain(const std::string& html) {
  std::string text;
  render_markup(html, MarkupKind::html, &text);
  return text;
}

}  // namespace

StardictInfo parse_stardict_ifo(const std::string& text, const std::string& path) {
  StardictInfo info;
  bool seen_version = false, seen_wordcount = false, seen_idxfilesize = false, seen_bits = false,
       seen_types = false;
  std::uint64_t line_number = 0;
  std::size_t at = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;  // a byte order mark
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string& why) { throw BuildError(where(path, line_number) + why); };
    if (line_number == 1) {
      if (line != STARDICT_IFO_MAGIC) fail(std::string("not a StarDict .ifo: the first line is not \"") +
                                           STARDICT_IFO_MAGIC + "\"");
      continue;
    }
    if (line.empty()) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) fail("expected key=value");
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    auto once = [&](bool* seen) {
      if (*seen) fail(key + " is given twice");
      *seen = true;
    };
    auto count = [&](std::uint64_t* out) {
      if (!parse_count(value, out)) fail(key + "=" + value + " is not a decimal count");
    };
    if (key == "version") {
      once(&seen_version);
      if (value != "2.4.2" && value != "3.0.0") fail("version=" + value + ": only 2.4.2 and 3.0.0 are read");
      info.version = value;
    } else if (key == "wordcount") {
      once(&seen_wordcount);
      count(&info.wordcount);
      info.wordcount_line = line_number;
    } else if (key == "idxfilesize") {
      once(&seen_idxfilesize);
      count(&info.idxfilesize);
      info.idxfilesize_line = line_number;
    } else if (key == "synwordcount") {
      once(&info.has_synwordcount);
      count(&info.synwordcount);
      info.synwordcount_line = line_number;
    } else if (key == "idxoffsetbits") {
      once(&seen_bits);
      if (value != "32" && value != "64") fail("idxoffsetbits=" + value + ": only 32 and 64 are defined");
      info.idxoffsetbits = value == "64" ? 64 : 32;
    } else if (key == "sametypesequence") {
      once(&seen_types);
      for (char c : value) {
        if (!is_letter(c)) fail("sametypesequence=" + value + ": field types are letters");
      }
      info.sametypesequence = value;
    } else if (key == "bookname") {
      info.bookname = value;
    } else if (key == "description") {
      info.description = value;
    } else if (key == "author") {
      info.author = value;
    } else if (key == "website") {
      info.website = value;
    } else if (key == "date") {
      info.date = value;
    } else if (key == "lang") {
      info.lang = value;
    }
  }
  auto missing = [&](const char* key) { throw BuildError(path + ": no " + key + "= line"); };
  if (line_number == 0) throw BuildError(path + ": empty file, not a StarDict .ifo");
  if (!seen_version) missing("version");
  if (!seen_wordcount) missing("wordcount");
  if (!seen_idxfilesize) missing("idxfilesize");
  if (info.idxoffsetbits == 64 && info.version != "3.0.0") {
    throw BuildError(path + ": idxoffsetbits=64 needs version=3.0.0, not " + info.version);
  }
  return info;
}

std::string stardict_description(const StardictInfo& info) {
  std::string text;
  auto line = [&](const char* label, const std::string& value) {
    std::string v = plain(value);
    if (!v.empty()) text += std::string(label) + v + "\n";
  };
  line("Author: ", info.author);
  line("Website: ", info.website);
  line("Date: ", info.date);
  std::string description = plain(info.description);
  if (!description.empty()) text += (text.empty() ? "" : "\n") + description;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string stardict_name(const StardictInfo& info) { return plain(info.bookname); }
