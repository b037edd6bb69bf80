// Lingvo DSL: decoding the text, the header, the cards and their headwords.
#include "inputs/dsl.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "inputs/entry.h"
#include "inputs/text_encoding.h"
#include "keys/utf8.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::uint64_t lines_in(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

[[noreturn]] void fail_at_line(const std::string& path, std::uint64_t line, const std::string& why) {
  throw BuildError(where(path, line) + why);
}

// UTF-16 of either byte order, from `from`, as UTF-8.
std::string from_utf16(std::string_view raw, std::size_t from, bool big_endian, const std::string& path) {
  std::string out;
  out.reserve((raw.size() - from) / 2 * 3 / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  auto unit = [&](std::size_t i) -> char32_t {
    return big_endian ? static_cast<char32_t>(p[i] << 8 | p[i + 1]) : static_cast<char32_t>(p[i + 1] << 8 | p[i]);
  };
  std::size_t n = raw.size();
  for (std::size_t i = from; i + 1 < n; i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), &out);
        i += 2;
        continue;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      fail_at_line(path, lines_in(out) + 1, "UTF-16 surrogate without its pair (not UTF-16" +
                                                std::string(big_endian ? "BE" : "LE") + " text?)");
    }
    append_utf8(c, &out);
  }
  if ((n - from) % 2 != 0) fail_at_line(path, lines_in(out) + 1, "UTF-16 text ends in half a character");
  return out;
}

// Checks UTF-8 text in place.
void check_utf8(std::string_view text, const std::string& path, bool guessed) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  for (const unsigned char* at = p; at < end;) {
    int n = utf8_character_length(at, end);
    if (n == 0) {
      std::string_view before(text.data(), static_cast<std::size_t>(at - p));
      fail_at_line(path, lines_in(before) + 1,
                   guessed ? "not UTF-8 (a file without a byte order mark is read as UTF-8 unless it looks like "
                             "UTF-16; --encoding names another, such as cp1251)"
                           : "not UTF-8");
    }
    at += n;
  }
}

// Any other encoding, through the converter text_decoder_for gives (ICU's,
// in builds that have them).
std::string through_converter(std::string_view raw, const std::string& encoding, const std::string& path) {
  std::string why;
  std::unique_ptr<TextDecoder> decoder = text_decoder_for(encoding, &why);
  if (decoder == nullptr) throw BuildError(path + ": " + why);
  std::string out;
  out.reserve(raw.size() + raw.size() / 2);
  decoder->append_utf8(raw.data(), raw.size(), &out);
  return out;
}

// CR LF to LF, {{comments}} out, in place.
void clean(std::string& s, const std::string& path, DslLines* lines) {
  std::size_t w = 0, n = s.size();
  for (std::size_t r = 0; r < n; ++r) {
    char c = s[r];
    if (c == '\\' && r + 1 < n && s[r + 1] != '\n' && s[r + 1] != '\r') {
      s[w++] = c;
      s[w++] = s[++r];
      continue;
    }
    if (c == '{' && r + 1 < n && s[r + 1] == '{') {
      std::size_t end = s.find("}}", r + 2);
      if (end == std::string::npos) fail_at_line(path, lines->line_of(std::string_view(s.data(), w), w),
                                                 "comment {{ that never closes");
      std::uint64_t breaks = static_cast<std::uint64_t>(std::count(s.begin() + r, s.begin() + end, '\n'));
      if (breaks > 0) lines->removed(w, breaks);
      r = end + 1;
      continue;
    }
    if (c == '\r') {
      if (r + 1 < n && s[r + 1] == '\n') continue;
      c = '\n';
    }
    s[w++] = c;
  }
  s.resize(w);
}

}  // namespace

std::uint64_t DslLines::line_of(std::string_view text, std::uint64_t offset) const {
  std::uint64_t line = 1 + lines_in(text.substr(0, std::min<std::uint64_t>(offset, text.size())));
  for (const auto& [at, n] : removed_) {
    if (at <= offset) line += n;
  }
  return line;
}

void DslLines::removed(std::uint64_t offset, std::uint64_t n) { removed_.emplace_back(offset, n); }

std::uint64_t DslLines::removed_up_to(std::uint64_t offset, std::size_t* next) const {
  std::uint64_t n = 0;
  for (; *next < removed_.size() && removed_[*next].first <= offset; ++*next) n += removed_[*next].second;
  return n;
}

std::string dsl_text(std::string raw, const std::string& encoding, const std::string& path, DslLines* lines) {
  const auto* b = reinterpret_cast<const unsigned char*>(raw.data());
  std::string name = encoding_key(encoding);
  std::size_t skip = 0;
  bool guessed = false;
  if (raw.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    name = "UTF8", skip = 3;
  } else if (raw.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    name = "UTF16LE", skip = 2;
  } else if (raw.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    name = "UTF16BE", skip = 2;
  } else if (name.empty()) {
    guessed = true;
    if (raw.size() >= 2 && b[0] != 0 && b[1] == 0) {
      name = "UTF16LE";
    } else if (raw.size() >= 2 && b[0] == 0 && b[1] != 0) {
      name = "UTF16BE";
    } else {
      name = "UTF8";
    }
  }
  std::string text;
  // UTF-16 and UTF-8 are checked here, so that a file that is not what it
  // seems is refused with its line rather than read as U+FFFD.
  if (name == "UTF16" || name == "UTF16LE" || name == "UTF16BE") {
    text = from_utf16(raw, skip, name == "UTF16BE", path);
    std::string().swap(raw);
  } else if (name == "UTF8") {
    raw.erase(0, skip);
    check_utf8(raw, path, guessed);
    text = std::move(raw);
  } else {
    text = through_converter(raw, encoding, path);
    std::string().swap(raw);
  }
  clean(text, path, lines);
  return text;
}

void read_dsl_cards(std::string_view text, const std::string& path, const DslLines& lines, DslHeader* header,
                    const std::function<void(const DslCard&)>& on_card) {
  DslCard card;
  std::vector<DslCard> subentries;  // of the card, handed on after it
  bool in_subentry = false;
  std::uint64_t card_end = 0;  // 0: no body line yet
  // The file's line of the line being read, counted as the text is read
  // (line_of counts from the start: for messages only).
  std::uint64_t line_number = 0;
  std::size_t next_removed = 0;
  auto line_at = [&](std::uint64_t) { return line_number; };
  auto close_subentry = [&] {
    if (!in_subentry) return;
    DslCard& s = subentries.back();
    if (s.length == 0) {
      fail_at_line(path, s.line, "subentry '" + std::string(s.headword_lines[0]) + "' has no article text");
    }
    in_subentry = false;
  };
  auto finish = [&] {
    if (card.headword_lines.empty()) return;
    close_subentry();
    if (card_end == 0) {
      fail_at_line(path, card.line,
                   "headword '" + std::string(card.headword_lines.back()) +
                       "' has no article text (no indented line after it)");
    }
    card.length = card_end - card.at;
    if (card.length > UINT32_MAX) fail_at_line(path, card.line, "card longer than 4 GiB");
    on_card(card);
    for (const DslCard& s : subentries) on_card(s);
    subentries.clear();
    card.headword_lines.clear();
    card_end = 0;
  };

  bool in_header = true;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(at, eol - at);
    std::size_t start = at;
    at = eol + 1;
    line_number += 1 + lines.removed_up_to(start, &next_removed);
    std::string_view content = trim(line);
    if (content.empty()) continue;
    if (in_header && line[0] == '#') {
      std::size_t space = content.find_first_of(" \t");
      std::string_view key = content.substr(0, space);
      std::string_view value = space == std::string_view::npos ? std::string_view() : trim(content.substr(space));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (key == "#NAME") header->name = value;
      if (key == "#INDEX_LANGUAGE") header->index_language = value;
      if (key == "#CONTENTS_LANGUAGE") header->contents_language = value;
      continue;
    }
    in_header = false;
    if (is_blank(line[0])) {
      if (card.headword_lines.empty()) fail_at_line(path, line_at(start), "article text before any headword");
      card_end = start + line.size();
      if (content[0] == '@') {
        close_subentry();
        std::string_view name = trim(content.substr(1));
        if (name.empty()) continue;  // the end of a subentry
        DslCard s;
        s.at = start;
        s.line = line_at(start);
        s.subentry = true;
        s.headword_lines.push_back(name);
        subentries.push_back(s);
        in_subentry = true;
        continue;
      }
      if (in_subentry) {
        DslCard& s = subentries.back();
        s.length = card_end - s.at;
        if (s.length > UINT32_MAX) fail_at_line(path, s.line, "subentry longer than 4 GiB");
      }
      continue;
    }
    if (card_end != 0) finish();
    if (card.headword_lines.empty()) {
      card.at = start;
      card.line = line_at(start);
    }
    card.headword_lines.push_back(trim(line));
  }
  finish();
}

bool dsl_headword_forms(std::string_view line, std::vector<std::string>* forms, std::string* why) {
  struct Piece {
    std::string text;
    bool optional;
  };
  std::vector<Piece> pieces(1, Piece{{}, false});
  bool in_optional = false, in_unsorted = false;
  int optional_parts = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      if (i + 1 < line.size()) c = line[++i];
      if (!in_unsorted) pieces.back().text += c;
      continue;
    }
    if (c == '(' && !in_unsorted) {
      if (in_optional) return *why = "optional part inside an optional part", false;
      if (++optional_parts > DSL_MAX_OPTIONAL_PARTS) {
        return *why = "more than " + std::to_string(DSL_MAX_OPTIONAL_PARTS) + " optional parts", false;
      }
      in_optional = true;
      pieces.push_back({{}, true});
    } else if (c == ')' && !in_unsorted) {
      if (!in_optional) return *why = "')' without its '('", false;
      in_optional = false;
      pieces.push_back({{}, false});
    } else if (c == '{') {
      if (in_unsorted) return *why = "'{' inside an unsorted part", false;
      in_unsorted = true;
    } else if (c == '}') {
      if (!in_unsorted) return *why = "'}' without its '{'", false;
      in_unsorted = false;
    } else if (c == '[' && line.find(']', i) != std::string_view::npos) {
      i = line.find(']', i);  // a tag: dropped
    } else if (!in_unsorted) {
      pieces.back().text += c;
    }
  }
  if (in_optional) return *why = "'(' without its ')'", false;
  if (in_unsorted) return *why = "'{' without its '}'", false;

  forms->clear();
  std::string form, squeezed;
  for (unsigned mask = (1u << optional_parts); mask-- > 0;) {
    form.clear();
    int k = 0;
    for (const Piece& p : pieces) {
      if (p.optional && (mask & (1u << k++)) == 0) continue;
      form += p.text;
    }
    squeezed.clear();
    for (char c : form) {
      if (is_blank(c)) {
        if (!squeezed.empty() && squeezed.back() != ' ') squeezed += ' ';
      } else {
        squeezed += c;
      }
    }
    if (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    if (!squeezed.empty() && std::find(forms->begin(), forms->end(), squeezed) == forms->end()) {
      forms->push_back(squeezed);
    }
  }
  if (forms->empty()) return *why = "empty headword", false;
  return true;
}

void dsl_card_parts(std::string_view card, std::string_view* headword_line, std::vector<std::string_view>* body) {
  body->clear();
  *headword_line = {};
  bool own = true, first = true;
  for (std::size_t at = 0; at <= card.size();) {
    std::size_t eol = card.find('\n', at);
    if (eol == std::string_view::npos) eol = card.size();
    std::string_view line = card.substr(at, eol - at);
    at = eol + 1;
    std::string_view content = trim(line);
    if (first) {  // the card's first headword line, or a subentry's '@' line
      *headword_line = !content.empty() && content[0] == '@' ? trim(content.substr(1)) : content;
      first = false;
      continue;
    }
    if (content.empty() || !is_blank(line[0])) continue;  // blank, or a further headword
    if (content[0] == '@') {
      own = trim(content.substr(1)).empty();  // a subentry starts, or ends
      continue;
    }
    if (own) body->push_back(line);
  }
}
