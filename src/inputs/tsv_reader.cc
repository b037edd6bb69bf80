// Reading TSV entries line by line; articles are measured, not kept.
#include "inputs/tsv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "inputs/article_source.h"
#include "inputs/dict_text.h"
#include "inputs/input_formats.h"
#include "keys/utf8.h"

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

// Where a TSV input's lines are read from: a file among the table's open
// inputs (or the copies), from a place in it.
struct TsvFile {
  std::uint32_t file;
  std::uint64_t start;
};

// A regular file is read as it is; standard input ("-") and anything else
// (a pipe, a FIFO, /dev/stdin, a device) is copied aside first, since a
// second pass over those would find nothing.
TsvFile open_input(const std::string& path, OpenInputs& files) {
  if (path == "-") return {OpenInputs::COPIES, files.copy_aside(STDIN_FILENO, path, "standard input")};
  struct stat info;
  int fd = open_and_stat(path, O_RDONLY, &info);
  if (S_ISREG(info.st_mode)) return {files.add(path, fd), 0};
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    throw BuildError(path + ": is a directory");
  }
  try {
    TsvFile copy{OpenInputs::COPIES, files.copy_aside(fd, path, path)};
    close(fd);
    return copy;
  } catch (...) {
    close(fd);
    throw;
  }
}

// The lines of a file from a place in it to its end, read in large chunks
// and handed out in place, each with its line break if it has one.
class LineReader {
 public:
  LineReader(OpenInputs& files, TsvFile from, const std::string& path)
      : files_(files), file_(from.file), at_(from.start), path_(path), buffer_(std::size_t{1} << 20) {}
  // The next line; false at the end of the file. Throws BuildError when the
  // file cannot be read.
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
      ssize_t got;
      do {
        // Asked for each time: the table may have closed it to read others.
        got = pread(files_.fd(file_), buffer_.data() + end_, buffer_.size() - end_, static_cast<off_t>(at_));
      } while (got < 0 && errno == EINTR);
      if (got < 0) throw BuildError(path_ + ": read failed: " + std::strerror(errno));
      at_ += static_cast<std::uint64_t>(got);
      end_ += static_cast<std::size_t>(got);
      if (got == 0) done_ = true;
    }
  }

 private:
  OpenInputs& files_;
  std::uint32_t file_;
  std::uint64_t at_;  // in the file, after what the buffer holds
  const std::string& path_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // the unread bytes
  bool done_ = false;
};

}  // namespace

void read_tsv(const std::string& path, InputTable& table, bool names_must_be_utf8, Progress& progress) {
  TsvFile in = open_input(path, table.files);
  table.sources.push_back({.name = path,
                           .escaped = true,
                           .file = in.file,
                           .text = {},
                           .first_content = static_cast<std::uint32_t>(table.contents.size()),
                           .decode = {}});
  auto source = static_cast<std::uint32_t>(table.sources.size() - 1);

  LineReader reader(table.files, in, path);
  std::string_view text;
  std::uint64_t line_number = 0;
  std::uint64_t line_at = in.start;
  std::string reason, article, earlier;
  // The entry line read last is entered into the table only once the next
  // line is read: meanwhile the content index's slot for its article is
  // fetched from memory (in a large input, each is a cache miss). Lines
  // are entered in their order, and any fault of a line is met after the
  // line before it has been entered, as when each was entered at once.
  struct Held {
    bool any = false;
    std::string headword, article;
    std::uint64_t hash = 0;
    Content content{};
    std::uint32_t length = 0;
  } held;
  auto enter_held = [&] {
    if (!held.any) return;
    held.any = false;
    std::uint32_t c = table.content_for(held.hash, held.content, held.length, [&](std::uint32_t k) {
      if (table.article_lengths[k] != held.article.size()) return false;
      earlier.clear();
      read_content(table, k, earlier);
      return earlier == held.article;
    });
    table.lines.push_back({table.strings.add(held.headword), c});
    progress.update("reading entries", table.lines.size());
  };
  auto fail = [&](const std::string& why) {
    enter_held();
    throw BuildError(where(path, line_number) + why);
  };
  auto next_line = [&] {
    try {
      return reader.next(&text);
    } catch (...) {
      enter_held();
      throw;
    }
  };
  while (next_line()) {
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
      enter_held();
      field.remove_prefix(ALIAS_MARK_LENGTH);
      table.aliases.push_back({table.strings.add(headword), table.strings.add(field), source, line_number});
      continue;
    }
    std::uint64_t article_length;
    if (!measure_article(field.data(), field.size(), &article_length, &reason)) fail(reason);
    if (field.size() > 0xFFFFFFFFu || headword_length > 0xFFFFFFFFu) fail("line too long");
    article.clear();
    append_unescaped(field.data(), field.size(), article);
    std::uint64_t hash = article_hash(article.data(), article.size());
    table.index.prefetch(hash);
    enter_held();
    held.any = true;
    held.headword.assign(headword);
    held.article.swap(article);
    held.hash = hash;
    held.content = {this_line + headword_length + 1, static_cast<std::uint32_t>(field.size())};
    held.length = static_cast<std::uint32_t>(article_length);
  }
  enter_held();
}

void read_tsv_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress) {
  read_tsv(path, table, settings.names_must_be_utf8, progress);
}

std::vector<std::string> tsv_input_files(const std::string& path, const ReadSettings&) {
  return {path == "-" ? "/dev/stdin" : path};
}
