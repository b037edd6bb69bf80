// Turning an entry's fields into the text sdcv prints.
#include "sdcv/definition.h"

#include <cstring>

namespace {

constexpr char BOLD[] = "\033[1m";
constexpr char ITALIC[] = "\033[3m";
constexpr char GREEN[] = "\033[0;32m";
constexpr char GREY[] = "\033[0;37m";
constexpr char RESET[] = "\033[0m";

// What a whole tag (the text between "<" and ">") becomes; "" for most.
const char* tag_text(std::string_view tag, bool color) {
  struct Rule {
    const char* tag;
    const char* plain;
    const char* colored;
  };
  static const Rule rules[] = {
      {"b", "", BOLD},        {"/b", "", RESET},    {"i", "", ITALIC},    {"/i", "", RESET},
      {"kref", "", BOLD},     {"/kref", "", RESET}, {"abr", "", GREEN},   {"/abr", "", RESET},
      {"ex", "", GREY},       {"/ex", "", RESET},   {"tr", "[", "\033[1m["}, {"/tr", "]", "]\033[0m"},
  };
  // Tags are told apart whole: "<b class=x>" is none of them.
  for (const Rule& r : rules) {
    if (tag == r.tag) return color ? r.colored : r.plain;
  }
  return "";
}

// Linear in the text: where the next ">" and "</k>" lie is found once and
// kept, so that a text of many "<" without a ">" is read once.
void append_markup(std::string_view text, bool color, std::string* out) {
  struct Entity {
    const char* name;
    char c;
  };
  static const Entity entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::size_t next_close = 0, next_k_end = 0;  // positions found so far, or npos: none after them
  bool close_known = false, k_end_known = false;
  auto find_from = [&text](std::string_view what, std::size_t from, std::size_t* found, bool* known) {
    if (!*known || (*found != std::string_view::npos && *found < from)) {
      *found = text.find(what, from);
      *known = true;
    }
    return *found;
  };
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '<') {
      std::size_t close = find_from(">", i + 1, &next_close, &close_known);
      if (close == std::string_view::npos) {  // no tag: the "<" alone goes
        ++i;
        continue;
      }
      std::string_view tag = text.substr(i + 1, close - i - 1);
      if (tag == "k") {  // a headword repeated: left out, with what it holds
        std::size_t end = find_from("</k>", close + 1, &next_k_end, &k_end_known);
        if (end != std::string_view::npos) {
          i = end + 4;
          continue;
        }
      }
      out->append(tag_text(tag, color));
      i = close + 1;
      continue;
    }
    if (c == '&') {
      bool decoded = false;
      for (const Entity& e : entities) {
        std::size_t n = std::strlen(e.name);
        if (text.compare(i, n, e.name) == 0) {
          out->push_back(e.c);
          i += n;
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    out->push_back(c);
    ++i;
  }
}

// Appends one text field; false for a type sdcv has no rule for.
bool append_field(char type, std::string_view text, bool color, std::string* out) {
  switch (type) {
    case 'm':
    case 'l':
    case 'w':
    case 'h':
      out->push_back('\n');
      out->append(text);
      return true;
    case 'y':
    case 'k':
      out->append(text);
      return true;
    case 't':
      out->append(color ? "\n\033[1m[" : "\n[");
      out->append(text);
      out->append(color ? "]\033[0m" : "]");
      return true;
    case 'g':
    case 'x':
      out->push_back('\n');
      append_markup(text, color, out);
      return true;
    default:
      return false;
  }
}

}  // namespace

void append_definition(std::string_view data, std::string_view sametypesequence, bool color, std::string* out) {
  const bool typed_by_ifo = !sametypesequence.empty();
  std::size_t at = 0;
  for (std::size_t field = 0;; ++field) {
    char type;
    if (typed_by_ifo) {
      if (field >= sametypesequence.size()) return;
      type = sametypesequence[field];
    } else {
      if (at >= data.size()) return;
      type = data[at++];
    }
    if (type < 'a' || type > 'z') return;  // binary data, or no field at all
    const bool last = typed_by_ifo && field + 1 == sametypesequence.size();
    std::string_view rest = at < data.size() ? data.substr(at) : std::string_view();
    std::size_t nul = rest.find('\0');
    std::string_view text = rest.substr(0, nul);
    at = last || nul == std::string_view::npos ? data.size() : at + nul + 1;
    if (!text.empty() && !append_field(type, text, color, out)) return;
  }
}
