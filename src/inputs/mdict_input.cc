// An MDict dictionary (.mdx) as input of a build: each key whose record is
// an article an entry (HTML rendered, or kept), each key whose record is an
// @@@LINK= redirect one more key of the entry it names (an alias line, as a
// StarDict synonym is), the header's Title and Description the
// dictionary's name and description. The .mdd resource files beside it are
// counted and left out.
//
// The records are decoded and rendered once, as they are read, and each
// distinct article is set aside in an unnamed temporary file, from which
// it is read back (in order, through a large window) when the dictionary
// is written: articles are not held in memory, and the blocks are not
// decompressed, nor the markup rendered, a second time. The file holds an
// article as a TSV field would, but that only backslashes are doubled.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inputs/article_source.h"
#include "markup/character_references.h"
#include "inputs/input_formats.h"
#include "markup/markup.h"
#include "keys/utf8.h"
#include "inputs/mdict.h"

namespace {

constexpr std::string_view LINK = "@@@LINK=";
// Links are followed through links this many times; a longer chain (or a
// loop) names no entry.
constexpr int MAX_LINK_HOPS = 16;

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// An attribute of the header as text: its XML references decoded.
std::string attribute_text(std::string_view raw) {
  std::string text;
  for (std::size_t at = 0; at < raw.size();) {
    std::size_t taken = raw[at] == '&' ? decode_reference(raw.substr(at), ReferenceRules::xml, &text) : 0;
    if (taken == 0) text += raw[at++];
    at += taken;
  }
  return text;
}

// Appends the article a record stands for: its HTML rendered (or its text
// as it is, for Format="Text"), trimmed; in keep mode the record as stored.
void append_article(std::string_view record, bool html, MarkupMode mode, std::string* out) {
  if (mode == MarkupMode::keep) {
    out->append(record);
    return;
  }
  std::size_t start = out->size();
  if (html) {
    render_markup(record, MarkupKind::html, out);
  } else {
    out->append(record);
  }
  std::string_view whole(out->data() + start, out->size() - start);
  std::string_view kept = trimmed(whole);
  std::size_t lead = static_cast<std::size_t>(kept.data() - whole.data()), length = kept.size();
  out->erase(start, lead);
  out->resize(start + length);
}

// Where a redirect points: the rest of its first line, trimmed; empty for
// a record that is no redirect.
std::string_view link_target(std::string_view record) {
  std::string_view text = trimmed(record);
  if (text.substr(0, LINK.size()) != LINK) return {};
  text.remove_prefix(LINK.size());
  return trimmed(text.substr(0, text.find_first_of("\r\n")));
}

// The resource files of X.mdx: X.mdd, then X.1.mdd, X.2.mdd ... while they
// are there.
std::vector<std::string> resource_files(const std::string& mdx) {
  std::string base = ends_with(mdx, ".mdx") ? mdx.substr(0, mdx.size() - 4) : mdx;
  std::vector<std::string> files;
  if (exists(base + ".mdd")) files.push_back(base + ".mdd");
  for (int n = 1; n < 100 && exists(base + "." + std::to_string(n) + ".mdd"); ++n) {
    files.push_back(base + "." + std::to_string(n) + ".mdd");
  }
  return files;
}

// A redirect as read: the key's own name and the name it points at.
struct Link {
  StringStore::Ref key;
  std::uint64_t number;
  std::string target;
};

// The file articles are set aside in; closed with the table, as its
// source's file.
class ArticlesAside {
 public:
  explicit ArticlesAside(OpenInputs& files) : files_(files) {}
  // Appends an article, its backslashes doubled (the source reads it as a
  // TSV field); gives where its field starts and its length.
  Content put(std::string_view article) {
    escaped_.clear();
    for (char c : article) {
      escaped_ += c;
      if (c == '\\') escaped_ += '\\';
    }
    std::uint64_t at = files_.append_copy(escaped_.data(), escaped_.size(), "MDict articles");
    return Content{at, static_cast<std::uint32_t>(escaped_.size())};
  }

 private:
  OpenInputs& files_;
  std::string escaped_;
};

}  // namespace

void read_mdict_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress) {
  if (ends_with(path, ".mdd")) {
    throw BuildError(path + ": an MDict .mdd holds a dictionary's resources (pictures, sounds, style sheets), not "
                     "its entries: give the .mdx beside it (" + path.substr(0, path.size() - 4) + ".mdx)");
  }
  std::unique_ptr<MdictBytes> bytes;
  try {
    bytes = open_mdict_bytes(path);
  } catch (const MdictError& e) {
    throw BuildError(path + ": " + e.what());
  }
  std::unique_ptr<MdictFile> file;
  try {
    file = std::make_unique<MdictFile>(std::move(bytes));
  } catch (const MdictError& e) {
    throw BuildError(where(path, e.offset) + e.what());
  }
  const MdictHeader& header = file->header();
  if (header.resources) {
    throw BuildError(path + ": an MDict resource file (<Library_Data>), which holds a dictionary's pictures, sounds "
                     "and style sheets, not its entries: give the dictionary's .mdx");
  }
  const bool html = !header.text_format;
  const MarkupMode mode = settings.markup;
  auto source = static_cast<std::uint32_t>(table.sources.size());
  // Articles are rendered once, as they are read, and set aside behind the
  // copies of inputs that can be read only once, whence they are read
  // again when the dictionary is written.
  ArticlesAside aside(table.files);
  table.sources.push_back({.name = path,
                           .escaped = true,
                           .file = OpenInputs::COPIES,
                           .text = {},
                           .first_content = static_cast<std::uint32_t>(table.contents.size()),
                           .decode = {}});

  const std::size_t first_line = table.lines.size();
  std::vector<StringStore::Ref> names;  // by key
  std::vector<Link> links;
  std::string article, earlier;
  try {
    file->read_keys([&](const MdictKey& k) {
      if (settings.names_must_be_utf8 && !valid_utf8(k.headword)) {
        throw BuildError(where(path, k.block_at) + "key #" + std::to_string(k.number) +
                         ": headword is not valid UTF-8");
      }
      names.push_back(table.strings.add(k.headword));
      progress.update("reading keys", names.size());
    });
    file->read_records([&](const MdictRecord& r) {
      std::string_view target = link_target(r.text);
      if (!target.empty()) {
        links.push_back({names[r.key], r.key, std::string(target)});
        return;
      }
      article.clear();
      append_article(r.text, html, mode, &article);
      if (article.size() > UINT32_MAX / 2) {  // its field, backslashes doubled, must fit 32 bits
        throw BuildError(path + ": key #" + std::to_string(r.key) + ": article longer than 2 GiB");
      }
      std::size_t known = table.contents.size();
      std::uint32_t c = content_of_text(table, article, Content{}, &earlier);
      if (table.contents.size() > known) table.contents[c] = aside.put(article);
      table.lines.push_back({names[r.key], c});
      progress.update("reading entries", table.lines.size());
    });
  } catch (const MdictError& e) {
    throw BuildError(where(path, e.offset) + e.what());
  }
  // Each redirect becomes a key of the entry it names, through redirects to
  // redirects; one that names no entry of this file is left out.
  std::unordered_map<std::string_view, StringStore::Ref> entries;
  entries.reserve(links.empty() ? 0 : table.lines.size() - first_line);
  for (std::size_t i = first_line; i < table.lines.size(); ++i) {
    entries.emplace(table.strings.get(table.lines[i].headword), table.lines[i].headword);
  }
  std::unordered_map<std::string_view, std::string_view> redirects;
  redirects.reserve(links.size());
  for (const Link& l : links) redirects.emplace(table.strings.get(l.key), l.target);
  for (const Link& l : links) {
    std::string_view name = l.target;
    auto found = entries.find(name);
    for (int hop = 0; found == entries.end() && hop < MAX_LINK_HOPS; ++hop) {
      auto next = redirects.find(name);
      if (next == redirects.end()) break;
      name = next->second;
      found = entries.find(name);
    }
    if (found == entries.end()) {
      table.counts.broken_links++;
      continue;
    }
    table.aliases.push_back({l.key, found->second, source, l.number});
    table.counts.links++;
  }

  if (table.name.empty()) table.name = std::string(trimmed(attribute_text(header.title)));
  if (table.description.empty()) {
    std::string description;
    render_markup(attribute_text(header.description), MarkupKind::html, &description);
    table.description = std::string(trimmed(description));
  }
  table.counts.mdict_inputs++;
  for (const std::string& mdd : resource_files(path)) {
    table.counts.resource_files++;
    try {
      MdictFile resources(open_mdict_bytes(mdd));
      if (resources.header().resources) table.counts.resources += resources.declared_keys();
    } catch (const MdictError&) {
      // Left out all the same: only its resources go uncounted.
    }
  }
}

std::vector<std::string> mdict_input_files(const std::string& path, const ReadSettings&) {
  std::vector<std::string> files{path};
  if (ends_with(path, ".mdx")) {
    for (std::string& mdd : resource_files(path)) files.push_back(std::move(mdd));
  }
  return files;
}
