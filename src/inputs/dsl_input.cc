// A Lingvo DSL dictionary (.dsl, or dictzipped .dsl.dz) as input of a
// build: every headword of a card, each form of its optional parts, an
// entry with the card's article; every `@` subentry an entry of its own;
// #NAME the dictionary's name, the languages its description. The decoded
// text is held whole, as a dictd text is, and each article rendered from
// it again when it is written.
#include <memory>
#include <string>
#include <vector>

#include "inputs/article_source.h"
#include "inputs/dict_text.h"
#include "markup/dsl_markup.h"
#include "inputs/input_formats.h"
#include "inputs/dsl.h"

namespace {

// The article of one card or subentry, as DslCard delimits it.
void dsl_article(std::string_view card, std::string& out, DslRenderCounts* counts) {
  std::string_view headword_line;
  std::vector<std::string_view> body;
  dsl_card_parts(card, &headword_line, &body);
  std::vector<std::string> forms;
  std::string why;
  std::string_view headword;
  if (dsl_headword_forms(headword_line, &forms, &why)) headword = forms[0];
  render_dsl_body(body, headword, &out, counts);
}

}  // namespace

void read_dsl_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress) {
  DslLines lines;
  std::uint64_t size = 0;
  // A .dsl.dz that expands past InputText::most_held() is refused as a
  // decompression bomb rather than filling memory.
  auto text = std::make_shared<const std::string>(
      dsl_text(read_dict_text(path, WHOLE_TEXT, &size), settings.encoding, path, &lines));
  table.sources.push_back({.name = path,
                           .text = {},
                           .first_content = static_cast<std::uint32_t>(table.contents.size()),
                           .decode = [text](const Content& c, std::string& out) {
                             dsl_article(std::string_view(*text).substr(c.at, c.field_length), out, nullptr);
                           }});
  DslHeader header;
  DslRenderCounts counts;
  std::vector<std::string> forms;
  std::string article, earlier, why;
  std::uint64_t subentries = 0;
  read_dsl_cards(*text, path, lines, &header, [&](const DslCard& card) {
    std::string_view card_text = std::string_view(*text).substr(card.at, card.length);
    article.clear();
    dsl_article(card_text, article, &counts);
    if (article.size() > UINT32_MAX) throw BuildError(where(path, card.line) + "article longer than 4 GiB");
    std::uint32_t c = content_of_text(table, article, Content{card.at, static_cast<std::uint32_t>(card.length)}, &earlier);
    for (std::string_view line : card.headword_lines) {
      auto fail = [&](const std::string& what) {
        throw BuildError(where(path, lines.line_of(*text, static_cast<std::uint64_t>(line.data() - text->data()))) +
                         what);
      };
      if (!dsl_headword_forms(line, &forms, &why)) fail("headword '" + std::string(line) + "': " + why);
      for (const std::string& form : forms) {
        if (form.find('\0') != std::string::npos) fail("NUL character in the headword");
        table.lines.push_back({table.strings.add(form), c});
      }
    }
    subentries += card.subentry;
    progress.update("reading entries", table.lines.size());
  });

  if (table.name.empty()) table.name = header.name;
  if (table.description.empty()) {
    std::string d;
    if (!header.index_language.empty()) d += "Index language: " + header.index_language;
    if (!header.contents_language.empty()) d += (d.empty() ? "" : "\n") + ("Contents language: " + header.contents_language);
    table.description = d;
  }
  table.counts.dsl_inputs++;
  table.counts.dsl_subentries += subentries;
  table.counts.media_skipped += counts.media;
}
