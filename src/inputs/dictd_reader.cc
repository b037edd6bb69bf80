// Reading dictd dictionaries: the index, then each article from the text.
#include "inputs/dictd_reader.h"

#include "inputs/article_source.h"
#include "inputs/dict_text.h"
#include "inputs/input_formats.h"
#include "keys/case_fold.h"
#include "keys/utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string dict_path_for_index(const std::string& index_path) {
  std::string base = index_path;
  const std::string suffix = ".index";
  if (base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
    base.resize(base.size() - suffix.size());
  }
  if (exists(base + ".dict.dz")) return base + ".dict.dz";
  return base + ".dict";
}

bool decode_dictd_number(const std::string& field, std::uint64_t* value) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (field.empty()) return false;
  std::uint64_t v = 0;
  for (char c : field) {
    const char* at = c == '\0' ? nullptr : std::strchr(alphabet, c);
    if (at == nullptr) return false;
    v = v * 64 + static_cast<std::uint64_t>(at - alphabet);
    if (v > (std::uint64_t{1} << 53)) return false;
  }
  *value = v;
  return true;
}

std::string dictd_info_text(std::string_view article, std::string_view heading, bool one_line) {
  const char* space = " \t\r";
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at <= article.size();) {
    std::size_t end = article.find('\n', at);
    if (end == std::string_view::npos) end = article.size();
    std::string_view line = article.substr(at, end - at);
    std::size_t last = line.find_last_not_of(space);
    lines.push_back(last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1));
    at = end + 1;
  }
  // The heading and the blank lines after it go at once: one at a time
  // from the front would move every line after them each time.
  std::size_t first = !lines.empty() && lines.front() == heading ? 1 : 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The indent every line shares goes, so the text starts at its margin.
  std::size_t indent = std::string_view::npos;
  for (std::string_view line : lines) {
    if (!line.empty()) indent = std::min(indent, line.find_first_not_of(space));
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view text = lines[i].empty() ? lines[i] : lines[i].substr(indent);
    if (one_line) {
      if (text.empty()) continue;
      if (!out.empty()) out += ' ';
      out.append(text.substr(text.find_first_not_of(space)));
    } else {
      if (i > 0) out += '\n';
      out.append(text);
    }
  }
  return out;
}

namespace {

// An index line as read before the text is: where its article lies.
struct IndexLine {
  std::uint64_t offset;
  std::uint64_t length;
  std::uint64_t line_number;
  StringStore::Ref headword;
};

// Hands every line of `in` that is not blank to `take`, with its number
// from 1, without its line break (LF or CRLF).
template <class Take>
void for_each_line(InputText& in, Take take) {
  std::uint64_t line_number = 0;
  auto hand_on = [&](std::string_view line) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) take(line, line_number);
  };
  std::string partial;  // a line the last chunk ended inside
  char chunk[1 << 16];
  while (std::size_t n = in.read(chunk, sizeof chunk)) {
    std::string_view rest(chunk, n);
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      if (partial.empty()) {
        hand_on(rest.substr(0, end));
      } else {
        partial.append(rest.substr(0, end));
        hand_on(partial);
        partial.clear();
      }
    }
    partial.append(rest);
  }
  if (!partial.empty()) hand_on(partial);
}

}  // namespace

namespace {

// Whether a text read with an index other than the one beside it (--dict)
// fits that index. An entry's article names its headword near its start in
// every dictd dictionary seen (jargon, gcide, freedict: 51 to 64 of 64
// sampled entries), and almost never in another dictionary's text (0 or 1 of
// 64): a text in which fewer than a quarter of up to 64 sampled entries hold
// their headword in their first 300 bytes belongs to another index.
constexpr std::size_t FIT_SAMPLE = 64;
constexpr std::size_t FIT_REACH = 300;

void refuse_text_of_another_index(const std::string& index_path, const std::string& dict_path,
                                  const std::vector<IndexLine>& index, const std::string& text,
                                  std::uint64_t text_size, const StringStore& strings) {
  std::vector<const IndexLine*> entries;
  for (const IndexLine& l : index) {
    std::string_view h = strings.get(l.headword);
    if (h.substr(0, 2) != "00" && !h.empty()) entries.push_back(&l);
  }
  if (entries.size() < FIT_SAMPLE / 4) return;  // too few to tell
  const std::size_t step = std::max<std::size_t>(1, entries.size() / FIT_SAMPLE);
  std::size_t sampled = 0, holding = 0;
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = fold_ascii(static_cast<unsigned char>(c));
    return out;
  };
  for (std::size_t i = 0; i < entries.size() && sampled < FIT_SAMPLE; i += step, ++sampled) {
    const IndexLine& l = *entries[i];
    if (l.offset > text_size || l.length > text_size - l.offset) continue;  // refused by its line below
    std::string start = lower(std::string_view(text).substr(l.offset, std::min<std::uint64_t>(l.length, FIT_REACH)));
    if (start.find(lower(strings.get(l.headword))) != std::string::npos) ++holding;
  }
  if (holding * 4 < sampled) {
    throw BuildError(dict_path + ": does not fit the index " + index_path + ": of " + std::to_string(sampled) +
                     " entries sampled, " + std::to_string(holding) +
                     " hold their headword where the index says; is it the text of another dictionary? (--dict "
                     "names the .dict or .dict.dz of this very index)");
  }
}

}  // namespace

void read_dictd(const std::string& index_path, const std::string& dict_path, InputTable& table,
                bool names_must_be_utf8, Progress& progress, bool text_named) {
  // The index first, so that only the stretch of the text its lines reach
  // is held.
  std::vector<IndexLine> index;
  std::uint64_t reach = 0;
  InputText index_file(index_path);
  for_each_line(index_file, [&](std::string_view line, std::uint64_t line_number) {
    auto fail = [&](const std::string& why) { throw BuildError(where(index_path, line_number) + why); };
    std::size_t tab1 = line.find('\t');
    std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) fail("expected headword, offset and length separated by tabs");
    std::size_t tab3 = line.find('\t', tab2 + 1);  // dictd allows a fourth field; it is ignored
    std::string_view headword = line.substr(0, tab1);
    if (headword.find('\0') != std::string_view::npos) fail("NUL byte in the headword");
    if (names_must_be_utf8 && !valid_utf8(headword)) fail("headword is not valid UTF-8");
    std::uint64_t offset = 0, length = 0;
    if (!decode_dictd_number(std::string(line.substr(tab1 + 1, tab2 - tab1 - 1)), &offset)) {
      fail("offset is not a dictd base64 number");
    }
    std::string_view length_field = line.substr(tab2 + 1, tab3 == std::string_view::npos ? tab3 : tab3 - tab2 - 1);
    if (!decode_dictd_number(std::string(length_field), &length)) fail("length is not a dictd base64 number");
    index.push_back({offset, length, line_number, table.strings.add(headword)});
    reach = std::max(reach, offset + length);  // each below 2^53: no overflow
  });

  std::uint64_t text_size = 0;
  table.sources.push_back({.name = dict_path,
                           .text = read_dict_text(dict_path, reach, &text_size),
                           .first_content = static_cast<std::uint32_t>(table.contents.size()),
                           .decode = {}});
  const std::string& text = table.sources.back().text;
  if (text_named) refuse_text_of_another_index(index_path, dict_path, index, text, text_size, table.strings);
  // Lines naming a stretch named before take its content without reading,
  // hashing and comparing it again; a 00-database entry's text is looked
  // at once, however many lines name it.
  SpanMemo spans;
  std::unordered_set<std::uint32_t> name_tried, description_tried;  // contents
  std::string name, description;
  std::string earlier_text;
  for (const IndexLine& l : index) {
    auto fail = [&](const std::string& why) { throw BuildError(where(index_path, l.line_number) + why); };
    if (l.offset > text_size || l.length > text_size - l.offset) {
      fail("article at " + std::to_string(l.offset) + "+" + std::to_string(l.length) + " runs past the end of " +
           dict_path + " (" + std::to_string(text_size) + " bytes)");
    }
    if (l.length > 0xFFFFFFFFu) fail("article longer than 4 GiB");
    auto size = static_cast<std::uint32_t>(l.length);
    std::string_view article(text.data() + l.offset, size);
    std::uint32_t c = spans.find(l.offset, size);
    if (c == SpanMemo::NONE) {
      c = content_of_text(table, article, Content{l.offset, size}, &earlier_text);
      spans.add(l.offset, size, c);
    }
    table.lines.push_back({l.headword, c});
    std::string_view headword = table.strings.get(l.headword);
    if (name.empty() && (headword == "00-database-short" || headword == "00databaseshort") &&
        name_tried.insert(c).second) {
      name = dictd_info_text(article, "00-database-short", true);
    }
    if (description.empty() && (headword == "00-database-info" || headword == "00databaseinfo") &&
        description_tried.insert(c).second) {
      description = dictd_info_text(article, "00-database-info", false);
    }
    progress.update("reading entries", table.lines.size());
  }
  if (table.name.empty()) table.name = name;
  if (table.description.empty()) table.description = description;
}

namespace {

// The text an index is read with: the one --dict names, or the one beside it.
std::string text_path(const std::string& index_path, const ReadSettings& settings) {
  return settings.dict_text.empty() ? dict_path_for_index(index_path) : settings.dict_text;
}

}  // namespace

void read_dictd_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress) {
  read_dictd(path, text_path(path, settings), table, settings.names_must_be_utf8, progress,
             !settings.dict_text.empty());
}

std::vector<std::string> dictd_input_files(const std::string& path, const ReadSettings& settings) {
  return {path, text_path(path, settings)};
}
