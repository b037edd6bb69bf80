// Printing definitions and matches.
#include "lexitab/query_output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "query/screen_text.h"
#include "server/database_names.h"
#include "terminal/display_width.h"
#include "terminal/pager.h"

namespace {

using Json = nlohmann::ordered_json;

void print_json_line(std::FILE* out, const Json& object) {
  std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out);
}

}  // namespace

std::string dictionary_name(const lexitab* dict, const std::string& path, const std::string& fallback) {
  lexitab_info info;
  if (lexitab_get_info(dict, &info) == LEXITAB_OK && info.name != nullptr && info.name[0] != '\0') return info.name;
  return fallback.empty() ? file_stem(path) : fallback;
}

OptionRow color_option(ColorWhen* when) {
  return {"--color", nullptr, "WHEN",
          "headwords and dictionary names in colour: auto (the default: on a terminal, unless NO_COLOR is set), "
          "always, never; never with --json",
          [when](const std::string& v) {
            return parse_color_when(v, when) ? std::string()
                                             : "--color takes auto, always or never, not '" + v + "'";
          }};
}

TextStyle standard_output_style(ColorWhen color, bool json) {
  TextStyle style;
  if (json) return style;
  style.color = color_wanted(color, isatty(STDOUT_FILENO), std::getenv("NO_COLOR"));
  std::size_t rows = 0;
  style.rules = window_size(STDOUT_FILENO, &rows, &style.columns);
  return style;
}

std::string rule_line(const std::string& dictionary, const TextStyle& style) {
  std::string name = screen_text(dictionary, false);
  std::size_t width = std::min<std::size_t>(style.columns == 0 ? 80 : style.columns, 80);
  std::size_t used = 3 + display_width(name) + 1;
  std::string tail;
  for (std::size_t i = used; i < width || i < used + 3; ++i) tail += "\u2500";
  return painted("\u2500\u2500", Paint::rule, style.color) + " " + painted(name, Paint::dictionary, style.color) + " " +
         painted(tail, Paint::rule, style.color) + "\n";
}

void print_definition(std::FILE* out, const std::string& dictionary, std::string_view word, const EntryDefinition& d,
                      bool first, const TextStyle& style, bool new_dictionary) {
  std::string text = first ? "" : "\n";
  if (new_dictionary && style.rules) text += rule_line(dictionary, style);
  text += painted(screen_text(d.headword, false), Paint::headword, style.color) + " (" +
          painted(screen_text(dictionary, false), Paint::dictionary, style.color) + ")";
  if (!d.root.empty()) text += ", of which '" + screen_text(word, false) + "' is a form";
  text += "\n";
  // The article a piece at a time, not copied whole: it can be as large as
  // the file.
  constexpr std::size_t kPiece = 65536;
  ScreenText screen;
  for (std::size_t at = 0; at < d.article.size(); at += kPiece) {
    screen.append(std::string_view(d.article).substr(at, kPiece), &text);
    std::fwrite(text.data(), 1, text.size(), out);
    text.clear();
  }
  screen.finish(&text);
  if (d.article.empty() || d.article.back() != '\n') text += '\n';
  std::fwrite(text.data(), 1, text.size(), out);
}

void print_key(std::FILE* out, const std::string& key, const TextStyle& style) {
  std::string line = painted(screen_text(key), Paint::headword, style.color) + '\n';
  std::fwrite(line.data(), 1, line.size(), out);
}

void print_definition_json(std::FILE* out, const std::string& dictionary, const std::string& path,
                           const EntryDefinition& d, const std::string* word) {
  Json object = word != nullptr ? Json{{"word", *word}} : Json::object();
  object.update(Json{{"dictionary", dictionary},
                     {"file", path},
                     {"key", d.key},
                     {"form", form_name(d.form)},
                     {"headword", d.headword},
                     {"aliases", d.aliases},
                     {"article", d.article},
                     {"root", d.root.empty() ? Json(nullptr) : Json(d.root)}});
  print_json_line(out, object);
}

void print_suggestion_json(std::FILE* out, const std::string& dictionary, const std::string& path,
                           const std::string& key, int distance, const std::string* word) {
  Json object = word != nullptr ? Json{{"word", *word}} : Json::object();
  object.update(Json{{"suggestion", key}, {"distance", distance}, {"dictionary", dictionary}, {"file", path}});
  print_json_line(out, object);
}

void print_match_json(std::FILE* out, const std::string& dictionary, const std::string& path, const Match& m) {
  print_json_line(out, Json{{"dictionary", dictionary},
                       {"file", path},
                       {"key", m.key},
                       {"match", match_kind_name(m.kind)},
                       {"form", form_name(m.form)},
                       {"distance", m.distance >= 0 ? Json(m.distance) : Json(nullptr)},
                       {"headwords", m.headwords}});
}
