// An XDXF dictionary as input of a build: every <ar> an entry under each
// of its keys, its markup rendered as StarDict's XDXF fields are; the
// header's full name the dictionary's name, its description and languages
// the description. The file is held whole, and each article rendered from
// it again when it is written.
#include <memory>
#include <string>

#include "inputs/article_source.h"
#include "inputs/dict_text.h"
#include "inputs/input_formats.h"
#include "markup/markup.h"
#include "inputs/xdxf.h"

namespace {

void xdxf_article(std::string_view markup, std::string& out) {
  std::string text;
  render_markup(markup, MarkupKind::xdxf, &text);
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return;
  out.append(text, first, text.find_last_not_of(" \t\r\n") + 1 - first);
}

}  // namespace

void read_xdxf_input(const std::string& path, const ReadSettings&, InputTable& table, Progress& progress) {
  if (!xdxf_available()) read_xdxf({}, path, nullptr, {});  // refuses, naming expat
  std::uint64_t size = 0;
  // As for DSL: a compressed XDXF that expands too far is refused.
  auto text = std::make_shared<const std::string>(read_dict_text(path, WHOLE_TEXT, &size));
  table.sources.push_back({.name = path,
                           .text = {},
                           .first_content = static_cast<std::uint32_t>(table.contents.size()),
                           .decode = [text](const Content& c, std::string& out) {
                             xdxf_article(std::string_view(*text).substr(c.at, c.field_length), out);
                           }});
  XdxfInfo info;
  std::string article, earlier;
  read_xdxf(*text, path, &info, [&](const XdxfArticle& a) {
    if (a.length > UINT32_MAX) throw BuildError(where(path, a.line) + "article longer than 4 GiB");
    article.clear();
    xdxf_article(std::string_view(*text).substr(a.at, a.length), article);
    if (article.size() > UINT32_MAX) throw BuildError(where(path, a.line) + "article longer than 4 GiB");
    std::uint32_t c = content_of_text(table, article, Content{a.at, static_cast<std::uint32_t>(a.length)}, &earlier);
    for (const std::string& key : a.keys) table.lines.push_back({table.strings.add(key), c});
    progress.update("reading entries", table.lines.size());
  });
  if (table.name.empty()) table.name = info.name;
  if (table.description.empty()) {
    std::string d = info.description;
    if (!info.lang_from.empty()) d += (d.empty() ? "" : "\n") + ("Index language: " + info.lang_from);
    if (!info.lang_to.empty()) d += (d.empty() ? "" : "\n") + ("Contents language: " + info.lang_to);
    table.description = d;
  }
}
