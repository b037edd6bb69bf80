// Reading TSV entries line by line; articles are measured, not kept.
#include "builder/tsv_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builder/case_fold.h"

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

// Lines that hold a tab: the entries the file can give at most, to size
// the entry list once. Blank lines and lines refused later cost nothing.
std::uint64_t count_entry_lines(std::FILE* in) {
  std::uint64_t lines = 0;
  bool counted = false;  // the current line holds a tab and has been counted
  char chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    const char* end = chunk + n;
    for (const char* p = chunk; p < end;) {
      const char* found = static_cast<const char*>(std::memchr(p, counted ? '\n' : '\t', static_cast<std::size_t>(end - p)));
      if (found == nullptr) break;
      lines += counted ? 0 : 1;
      counted = !counted;
      p = found + 1;
    }
  }
  std::rewind(in);
  return lines;
}

}  // namespace

void read_tsv(const std::string& path, EntryTable& table, bool fold_case, Progress& progress) {
  std::FILE* in = open_input(path);
  table.sources.push_back({path, true, in, {}});
  auto source = static_cast<std::uint16_t>(table.sources.size() - 1);
  table.entries.reserve(table.entries.size() + count_entry_lines(in));

  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::uint64_t line_number = 0;
  std::uint64_t line_at = 0;
  std::string reason, folded;
  auto fail = [&](const std::string& why) {
    std::free(buffer);
    throw BuildError(where(path, line_number) + why);
  };
  ssize_t length;
  while ((length = getline(&buffer, &capacity, in)) >= 0) {
    ++line_number;
    std::uint64_t this_line = line_at;
    line_at += static_cast<std::uint64_t>(length);
    std::size_t n = static_cast<std::size_t>(length);
    if (n > 0 && buffer[n - 1] == '\n') --n;
    if (n > 0 && buffer[n - 1] == '\r') --n;
    if (n == 0) continue;
    const char* tab = static_cast<const char*>(std::memchr(buffer, '\t', n));
    if (tab == nullptr) fail("no tab between headword and article");
    std::size_t headword_length = static_cast<std::size_t>(tab - buffer);
    if (std::memchr(buffer, '\0', headword_length) != nullptr) fail("NUL byte in the headword");
    std::size_t field_length = n - headword_length - 1;
    std::uint64_t article_length;
    if (!measure_article(tab + 1, field_length, &article_length, &reason)) fail(reason);
    if (field_length > 0xFFFFFFFFu || headword_length > 0xFFFFFFFFu) fail("line too long");
    std::string_view headword(buffer, headword_length);
    if (fold_case) {
      if (!fold_case_utf8(std::string(headword), &folded)) fail("headword is not valid UTF-8");
      headword = folded;
    }
    table.entries.push_back({table.words.add(headword), this_line + headword_length + 1,
                             static_cast<std::uint32_t>(headword.size()), static_cast<std::uint32_t>(field_length),
                             static_cast<std::uint32_t>(article_length), source});
    progress.update("reading entries", table.entries.size());
  }
  bool read_failed = std::ferror(in) != 0;
  int saved = errno;
  std::free(buffer);
  if (read_failed) throw BuildError(path + ": read failed: " + std::strerror(saved));
}
