// Articles read back from TSV files, dictd texts and StarDict data.
#include "inputs/article_source.h"

#include <unistd.h>

#include "inputs/tsv_reader.h"

namespace {

[[noreturn]] void changed(const Source& source) {
  throw BuildError(source.name + ": changed or unreadable while the dictionary was written");
}

// Resolves the escapes of `field` onto `out` and checks the length.
void append_field(const Source& source, std::uint32_t length, std::string_view field, std::string& out) {
  std::size_t before = out.size();
  append_unescaped(field.data(), field.size(), out);
  if (out.size() - before != length) changed(source);
}

// Appends the article a reader makes anew from what it holds, checked
// against the length it had when first read.
void append_decoded(const ArticleDecoder& decode, const Source& source, const Content& content, std::uint32_t length,
                    std::string& out) {
  std::size_t before = out.size();
  decode(content, out);
  if (out.size() - before != length) changed(source);
}

void pread_field(const InputTable& table, const Source& source, const Content& content, std::string& field) {
  field.resize(content.field_length);
  if (content.field_length > 0 &&
      pread(table.files.fd(source.file), field.data(), content.field_length, static_cast<off_t>(content.at)) !=
          static_cast<ssize_t>(content.field_length)) {
    changed(source);
  }
}

}  // namespace

void read_content(const InputTable& table, std::uint32_t c, std::string& out) {
  std::uint32_t s = table.source_of(c);
  const Source& source = table.sources[s];
  const Content& content = table.contents[c];
  if (source.decode) {
    append_decoded(source.decode, source, content, table.article_lengths[c], out);
    return;
  }
  if (!source.escaped) {
    out.append(source.text, content.at, table.article_lengths[c]);
    return;
  }
  std::string field;
  pread_field(table, source, content, field);
  append_field(source, table.article_lengths[c], field, out);
}

// One TSV file read front to back through a large window, so that the
// articles of a run of records cost a few large reads. One window serves
// every file in turn: records are written in the order their first
// articles were read, so the files are read one after another.
struct ArticleFetcher::Forward {
  static constexpr std::size_t WINDOW = std::size_t{1} << 20;
  explicit Forward(const InputTable& t) : table(t), window(WINDOW) {}
  // The `n` bytes at `at` of source `s`, which lies at or after the last
  // read's start when `s` is the source read last: in the window, or in
  // `large` when they would not fit it. Valid until the next read.
  std::string_view read(std::uint32_t s, std::uint64_t at, std::uint32_t n, std::string& large) {
    const Source& source = table.sources[s];
    if (s != read_last || at < start || at + n > start + filled) {
      if (n > WINDOW) {
        Content whole{at, n};
        pread_field(table, source, whole, large);
        return large;
      }
      ssize_t got = pread(table.files.fd(source.file), window.data(), WINDOW, static_cast<off_t>(at));
      if (got < static_cast<ssize_t>(n)) changed(source);
      read_last = s;
      start = at;
      filled = static_cast<std::size_t>(got);
    }
    return {window.data() + (at - start), n};
  }
  const InputTable& table;
  std::vector<char> window;
  std::uint32_t read_last = UINT32_MAX;  // the source the window holds
  std::uint64_t start = 0;  // the file offset of window[0]
  std::size_t filled = 0;
};

ArticleFetcher::ArticleFetcher(const InputTable& table) : table_(table) {}

ArticleFetcher::~ArticleFetcher() = default;

void ArticleFetcher::append(std::uint32_t c, const Content& content, bool in_order, std::string& out) {
  std::uint32_t s = table_.source_of(c);
  const Source& source = table_.sources[s];
  if (source.decode) {
    append_decoded(source.decode, source, content, table_.article_lengths[c], out);
    return;
  }
  if (!source.escaped) {
    out.append(source.text, content.at, table_.article_lengths[c]);
    return;
  }
  if (in_order) {
    if (!forward_) forward_ = std::make_unique<Forward>(table_);
    append_field(source, table_.article_lengths[c], forward_->read(s, content.at, content.field_length, field_), out);
    return;
  }
  pread_field(table_, source, content, field_);
  append_field(source, table_.article_lengths[c], field_, out);
}

std::uint32_t content_of_text(InputTable& table, std::string_view article, const Content& content,
                              std::string* scratch) {
  if (article.size() > UINT32_MAX) throw BuildError("an article longer than 4 GiB");
  auto length = static_cast<std::uint32_t>(article.size());
  return table.content_for(article_hash(article.data(), article.size()), content, length, [&](std::uint32_t k) {
    if (table.article_lengths[k] != length) return false;
    scratch->clear();
    read_content(table, k, *scratch);
    return std::string_view(*scratch) == article;
  });
}
