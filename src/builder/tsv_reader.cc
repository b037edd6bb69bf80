// Reading TSV entries line by line; articles are measured, not kept.
#include "builder/tsv_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builder/article_source.h"
#include "builder/input_formats.h"
#include "builder/utf8.h"

bool measure_article(const char* field, std::size_t n, std::uint64_t* length, std::string* reason) {
  std::uint64_t escapes = 0;
  const char* end = field + n;
  for (const char* p = field; (p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p))));) {
    if (p + 1 == end) {
      *reason = "backslash at the end of the line (write \\\\ for a backslash)";
      return false;
    }
    char c = p[1];
    if (c != 'n' && c != 't' && c != 'r' && c != '\\') {
      *reason = std::string("unknown escape \\") + c + " (known: \\n \\t \\r \\\\)";
      return false;
    }
    ++escapes;
    p += 2;
  }
  *length = n - escapes;
  return true;
}

void append_unescaped(const char* field, std::size_t n, std::string& out) {
  const char* end = field + n;
  const char* p = field;
  for (const char* slash; (slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p))));) {
    out.append(p, static_cast<std::size_t>(slash - p));
    if (slash + 1 == end) {  // not an escape: measure_article refuses it
      out.push_back('\\');
      return;
    }
    switch (slash[1]) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      default: out.push_back(slash[1]); break;
    }
    p = slash + 2;
  }
  out.append(p, static_cast<std::size_t>(end - p));
}

bool unescape_article(const std::string& field, std::string* article, std::string* reason) {
  std::uint64_t length;
  article->clear();
  if (!measure_article(field.data(), field.size(), &length, reason)) return false;
  append_unescaped(field.data(), field.size(), *article);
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

namespace {

// Copies `from` to an unnamed temporary file and returns it rewound, so
// that what can be read only once (a pipe, a terminal) can be read again.
std::FILE* copy_aside(std::FILE* from, const std::string& name, const char* what) {
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) throw BuildError(std::string("cannot make a temporary copy of ") + what + ": " + std::strerror(errno));
  char chunk[1 << 16];
  for (;;) {
    std::size_t n = std::fread(chunk, 1, sizeof chunk, from);
    if (n > 0 && std::fwrite(chunk, 1, n, copy) != n) {
      int saved = errno;
      std::fclose(copy);
      throw BuildError(std::string("cannot copy ") + what + " aside: " + std::strerror(saved));
    }
    // A read of a pipe may be interrupted by a signal that does not end the
    // process; it goes on.
    if (std::ferror(from) && errno == EINTR) {
      std::clearerr(from);
      continue;
    }
    if (std::ferror(from) || std::feof(from)) break;
  }
  if (std::ferror(from)) {
    int saved = errno;
    std::fclose(copy);
    throw BuildError(name + (name == "-" ? ": cannot read standard input: " : ": read failed: ") + std::strerror(saved));
  }
  if (std::fflush(copy) != 0) {
    int saved = errno;
    std::fclose(copy);
    throw BuildError(std::string("cannot copy ") + what + " aside: " + std::strerror(saved));
  }
  std::rewind(copy);
  return copy;
}

// The input as a file that can be read again from its start: a regular
// file as it is; standard input ("-") and anything else (a pipe, a FIFO,
// /dev/stdin, a device) copied aside first, since a second pass over
// those would find nothing.
std::FILE* open_input(const std::string& path) {
  if (path == "-") return copy_aside(stdin, path, "standard input");
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) throw BuildError(path + ": " + std::strerror(errno));
  struct stat info;
  if (fstat(fileno(in), &info) != 0) {
    int saved = errno;
    std::fclose(in);
    throw BuildError(path + ": " + std::strerror(saved));
  }
  if (S_ISREG(info.st_mode)) return in;
  if (S_ISDIR(info.st_mode)) {
    std::fclose(in);
    throw BuildError(path + ": is a directory");
  }
  try {
    std::FILE* copy = copy_aside(in, path, path.c_str());
    std::fclose(in);
    return copy;
  } catch (...) {
    std::fclose(in);
    throw;
  }
}

// The lines of a file, read in large chunks and handed out in place, each
// with its line break if it has one.
class LineReader {
 public:
  explicit LineReader(std::FILE* in) : in_(in), buffer_(std::size_t{1} << 20) {}
  // The next line; false at the end of the file or on a read error.
  bool next(std::string_view* line) {
    for (;;) {
      const char* at = buffer_.data() + begin_;
      const auto* end = static_cast<const char*>(std::memchr(at, '\n', end_ - begin_));
      if (end != nullptr) {
        *line = std::string_view(at, static_cast<std::size_t>(end - at) + 1);
        begin_ += line->size();
        return true;
      }
      if (done_) {
        if (begin_ == end_) return false;
        *line = std::string_view(at, end_ - begin_);  // the last line, without a line break
        begin_ = end_;
        return true;
      }
      // Keep the partial line, grow the buffer when it fills it, read on.
      std::memmove(buffer_.data(), at, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
      std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, in_);
      end_ += got;
      if (got == 0) done_ = true;
    }
  }

 private:
  std::FILE* in_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // the unread bytes
  bool done_ = false;
};

}  // namespace

void read_tsv(const std::string& path, InputTable& table, bool names_must_be_utf8, Progress& progress) {
  std::FILE* in = open_input(path);
  table.sources.push_back({path, true, in, {}, static_cast<std::uint32_t>(table.contents.size()), {}});
  auto source = static_cast<std::uint32_t>(table.sources.size() - 1);

  LineReader reader(in);
  std::string_view text;
  std::uint64_t line_number = 0;
  std::uint64_t line_at = 0;
  std::string reason, article, earlier;
  auto fail = [&](const std::string& why) { throw BuildError(where(path, line_number) + why); };
  while (reader.next(&text)) {
    ++line_number;
    std::uint64_t this_line = line_at;
    line_at += text.size();
    const char* buffer = text.data();
    std::size_t n = text.size();
    if (n > 0 && buffer[n - 1] == '\n') --n;
    if (n > 0 && buffer[n - 1] == '\r') --n;
    if (n == 0) continue;
    const char* tab = static_cast<const char*>(std::memchr(buffer, '\t', n));
    if (tab == nullptr) fail("no tab between headword and article");
    std::size_t headword_length = static_cast<std::size_t>(tab - buffer);
    std::string_view headword(buffer, headword_length);
    std::string_view field(tab + 1, n - headword_length - 1);
    bool alias = field.substr(0, ALIAS_MARK_LENGTH) == ALIAS_MARK;
    if (headword.find('\0') != std::string_view::npos) fail(alias ? "NUL byte in the alias" : "NUL byte in the headword");
    if (names_must_be_utf8 && !valid_utf8(headword)) {
      fail(alias ? "alias is not valid UTF-8" : "headword is not valid UTF-8");
    }
    if (alias) {
      field.remove_prefix(ALIAS_MARK_LENGTH);
      table.aliases.push_back({table.strings.add(headword), table.strings.add(field), source, line_number});
      continue;
    }
    std::uint64_t article_length;
    if (!measure_article(field.data(), field.size(), &article_length, &reason)) fail(reason);
    if (field.size() > 0xFFFFFFFFu || headword_length > 0xFFFFFFFFu) fail("line too long");
    article.clear();
    append_unescaped(field.data(), field.size(), article);
    Content content{this_line + headword_length + 1, static_cast<std::uint32_t>(field.size())};
    std::uint32_t c = table.content_for(article_hash(article.data(), article.size()), content,
                                        static_cast<std::uint32_t>(article_length), [&](std::uint32_t k) {
      if (table.article_lengths[k] != article.size()) return false;
      earlier.clear();
      read_content(table, k, earlier);
      return earlier == article;
    });
    table.lines.push_back({table.strings.add(headword), c});
    progress.update("reading entries", table.lines.size());
  }
  bool read_failed = std::ferror(in) != 0;
  int saved = errno;
  if (read_failed) throw BuildError(path + ": read failed: " + std::strerror(saved));
}

void read_tsv_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress) {
  read_tsv(path, table, settings.names_must_be_utf8, progress);
}

std::vector<std::string> tsv_input_files(const std::string& path, const ReadSettings&) {
  return {path == "-" ? "/dev/stdin" : path};
}
