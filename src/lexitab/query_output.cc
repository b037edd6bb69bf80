// Printing definitions and matches.
#include "lexitab/query_output.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "query/screen_text.h"
#include "server/database_names.h"

namespace {

using Json = nlohmann::ordered_json;

void print_json_line(const Json& object) {
  std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

std::string dictionary_name(const lexitab* dict, const std::string& path) {
  lexitab_info info;
  if (lexitab_get_info(dict, &info) == LEXITAB_OK && info.name != nullptr && info.name[0] != '\0') return info.name;
  return file_stem(path);
}

void print_definition(const std::string& dictionary, std::string_view word, const EntryDefinition& d, bool first) {
  std::string text = first ? "" : "\n";
  text += screen_text(d.headword, false) + " (" + screen_text(dictionary, false) + ")";
  if (!d.root.empty()) text += ", of which '" + screen_text(word, false) + "' is a form";
  text += "\n";
  // The article a piece at a time, not copied whole: it can be as large as
  // the file.
  constexpr std::size_t kPiece = 65536;
  ScreenText screen;
  for (std::size_t at = 0; at < d.article.size(); at += kPiece) {
    screen.append(std::string_view(d.article).substr(at, kPiece), &text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    text.clear();
  }
  screen.finish(&text);
  if (d.article.empty() || d.article.back() != '\n') text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_key(const std::string& key) {
  std::string line = screen_text(key) + '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void print_definition_json(const std::string& dictionary, const std::string& path, const EntryDefinition& d) {
  print_json_line(Json{{"dictionary", dictionary},
                       {"file", path},
                       {"key", d.key},
                       {"form", form_name(d.form)},
                       {"headword", d.headword},
                       {"aliases", d.aliases},
                       {"article", d.article},
                       {"root", d.root.empty() ? Json(nullptr) : Json(d.root)}});
}

void print_suggestion_json(const std::string& dictionary, const std::string& path, const std::string& key,
                           int distance) {
  print_json_line(Json{{"suggestion", key}, {"distance", distance}, {"dictionary", dictionary}, {"file", path}});
}

void print_match_json(const std::string& dictionary, const std::string& path, const Match& m) {
  print_json_line(Json{{"dictionary", dictionary},
                       {"file", path},
                       {"key", m.key},
                       {"match", match_kind_name(m.kind)},
                       {"form", form_name(m.form)},
                       {"distance", m.distance >= 0 ? Json(m.distance) : Json(nullptr)},
                       {"headwords", m.headwords}});
}
