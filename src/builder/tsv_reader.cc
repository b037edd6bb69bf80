// Reading TSV entries line by line, with the article escapes resolved.
#include "builder/tsv_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool unescape_article(const std::string& field, std::string* article, std::string* reason) {
  article->clear();
  article->reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c != '\\') {
      article->push_back(c);
      continue;
    }
    if (i + 1 == field.size()) {
      *reason = "backslash at the end of the line (write \\\\ for a backslash)";
      return false;
    }
    switch (field[++i]) {
      case 'n': article->push_back('\n'); break;
      case 't': article->push_back('\t'); break;
      case 'r': article->push_back('\r'); break;
      case '\\': article->push_back('\\'); break;
      default:
        *reason = std::string("unknown escape \\") + field[i] + " (known: \\n \\t \\r \\\\)";
        return false;
    }
  }
  return true;
}

std::string escape_article(const std::string& article) {
  std::string out;
  out.reserve(article.size() + article.size() / 16);
  for (char c : article) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

void read_tsv(const std::string& path, std::vector<Entry>& entries, Progress& progress) {
  bool from_stdin = path == "-";
  std::FILE* in = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) throw BuildError(path + ": " + std::strerror(errno));

  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::uint64_t line_number = 0;
  std::string field;
  std::string reason;
  auto fail = [&](const std::string& why) {
    std::free(buffer);
    if (!from_stdin) std::fclose(in);
    throw BuildError(where(path, line_number) + why);
  };
  ssize_t length;
  while ((length = getline(&buffer, &capacity, in)) >= 0) {
    ++line_number;
    std::size_t n = static_cast<std::size_t>(length);
    if (n > 0 && buffer[n - 1] == '\n') --n;
    if (n > 0 && buffer[n - 1] == '\r') --n;
    if (n == 0) continue;
    const char* tab = static_cast<const char*>(std::memchr(buffer, '\t', n));
    if (tab == nullptr) fail("no tab between headword and article");
    std::size_t headword_length = static_cast<std::size_t>(tab - buffer);
    if (std::memchr(buffer, '\0', headword_length) != nullptr) fail("NUL byte in the headword");
    Entry entry;
    entry.line = line_number;
    entry.headword.assign(buffer, headword_length);
    field.assign(tab + 1, n - headword_length - 1);
    if (!unescape_article(field, &entry.article, &reason)) fail(reason);
    entries.push_back(std::move(entry));
    progress.update("reading entries", entries.size());
  }
  bool read_failed = std::ferror(in) != 0;
  int saved = errno;
  std::free(buffer);
  if (!from_stdin) std::fclose(in);
  if (read_failed) throw BuildError(path + ": read failed: " + std::strerror(saved));
}
