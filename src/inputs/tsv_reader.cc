// Reading TSV entries line by line; articles are measured, not kept.
#include "inputs/tsv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "inputs/article_source.h"
#include "inputs/dict_text.h"
#include "inputs/input_formats.h"
#include "keys/utf8.h"
#include "platform/cores.h"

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
  LineReader(int fd, std::uint64_t from, const std::string& path)
      : fd_(fd), at_(from), path_(path), buffer_(std::size_t{1} << 20) {}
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
        got = pread(fd_, buffer_.data() + end_, buffer_.size() - end_, static_cast<off_t>(at_));
      } while (got < 0 && errno == EINTR);
      if (got < 0) throw BuildError(path_ + ": read failed: " + std::strerror(errno));
      at_ += static_cast<std::uint64_t>(got);
      end_ += static_cast<std::size_t>(got);
      if (got == 0) done_ = true;
    }
  }

 private:
  int fd_;
  std::uint64_t at_;  // in the file, after what the buffer holds
  const std::string& path_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // the unread bytes
  bool done_ = false;
};

// One line taken apart: an entry's headword, its article (escapes
// resolved) and where its field lies in the file; or an alias line's alias
// and the headword it leads to. Names and articles lie in the batch's text.
struct TsvLine {
  bool alias;
  std::uint64_t number;  // in the file, for messages
  std::uint64_t field_at;
  std::uint32_t field_length;
  std::uint32_t article_length;
  std::uint64_t hash;  // of the article
  std::size_t name_at, name_length;  // the headword, or the alias
  std::size_t text_at;               // the article, or the alias's headword (its length: article_length)
};

// Lines taken apart, in the order they lie, and what stopped them short: a
// fault of the line after the last, or of reading the file.
struct TsvBatch {
  static constexpr std::size_t LINES = 4096, BYTES = std::size_t{1} << 20;
  std::vector<TsvLine> lines;
  std::string text;
  std::exception_ptr fault;
  bool last = false;  // nothing follows: the end of the file, or a fault
};

// Takes the lines of a TSV file apart, a batch at a time. Reads through a
// descriptor of its own, so that it may run on a thread of its own while
// the table's files are read.
class TsvParser {
 public:
  TsvParser(OpenInputs& files, TsvFile in, const std::string& path, bool names_must_be_utf8)
      : fd_(fcntl(files.fd(in.file), F_DUPFD_CLOEXEC, 0)),
        reader_(fd_, in.start, path),
        path_(path),
        names_must_be_utf8_(names_must_be_utf8),
        line_at_(in.start) {
    if (fd_ < 0) throw BuildError(path + ": cannot read it: " + std::strerror(errno));
  }
  ~TsvParser() { close(fd_); }
  TsvParser(const TsvParser&) = delete;
  TsvParser& operator=(const TsvParser&) = delete;

  // Bytes from the first line to the end of the file.
  std::uint64_t size() const {
    struct stat info;
    return fstat(fd_, &info) == 0 && static_cast<std::uint64_t>(info.st_size) > line_at_
               ? static_cast<std::uint64_t>(info.st_size) - line_at_
               : 0;
  }

  // Fills the batch with the lines that follow; the last batch says so.
  // Throws nothing: a fault is kept in the batch.
  void fill(TsvBatch& batch) {
    batch.lines.clear();
    batch.text.clear();
    batch.fault = nullptr;
    try {
      std::string_view line;
      while (batch.lines.size() < TsvBatch::LINES && batch.text.size() < TsvBatch::BYTES) {
        if (!reader_.next(&line)) {
          batch.last = true;
          return;
        }
        if (!take_apart(line, batch)) {
          batch.fault = std::make_exception_ptr(BuildError(where(path_, line_number_) + reason_));
          batch.last = true;
          return;
        }
      }
    } catch (...) {
      batch.fault = std::current_exception();
      batch.last = true;
    }
  }

 private:
  // Adds the line to the batch (a blank one adds nothing); false with a
  // reason when it is faulty.
  bool take_apart(std::string_view line, TsvBatch& batch) {
    ++line_number_;
    std::uint64_t this_line = line_at_;
    line_at_ += line.size();
    const char* buffer = line.data();
    std::size_t n = line.size();
    if (n > 0 && buffer[n - 1] == '\n') --n;
    if (n > 0 && buffer[n - 1] == '\r') --n;
    if (n == 0) return true;
    const char* tab = static_cast<const char*>(std::memchr(buffer, '\t', n));
    if (tab == nullptr) return refuse("no tab between headword and article");
    std::size_t headword_length = static_cast<std::size_t>(tab - buffer);
    std::string_view headword(buffer, headword_length);
    std::string_view field(tab + 1, n - headword_length - 1);
    bool alias = field.substr(0, ALIAS_MARK_LENGTH) == ALIAS_MARK;
    if (headword.find('\0') != std::string_view::npos) {
      return refuse(alias ? "NUL byte in the alias" : "NUL byte in the headword");
    }
    if (names_must_be_utf8_ && !valid_utf8(headword)) {
      return refuse(alias ? "alias is not valid UTF-8" : "headword is not valid UTF-8");
    }
    TsvLine taken{};
    taken.alias = alias;
    taken.number = line_number_;
    taken.name_at = batch.text.size();
    taken.name_length = headword_length;
    batch.text.append(headword);
    taken.text_at = batch.text.size();
    if (alias) {
      field.remove_prefix(ALIAS_MARK_LENGTH);
      if (field.size() > 0xFFFFFFFFu) return refuse("line too long");
      taken.article_length = static_cast<std::uint32_t>(field.size());
      batch.text.append(field);
    } else {
      std::uint64_t article_length;
      if (!measure_article(field.data(), field.size(), &article_length, &reason_)) return false;
      if (field.size() > 0xFFFFFFFFu || headword_length > 0xFFFFFFFFu) return refuse("line too long");
      append_unescaped(field.data(), field.size(), batch.text);
      taken.field_at = this_line + headword_length + 1;
      taken.field_length = static_cast<std::uint32_t>(field.size());
      taken.article_length = static_cast<std::uint32_t>(article_length);
      taken.hash = article_hash(batch.text.data() + taken.text_at, article_length);
    }
    batch.lines.push_back(taken);
    return true;
  }
  bool refuse(const char* why) {
    reason_ = why;
    return false;
  }

  int fd_;
  LineReader reader_;
  const std::string& path_;
  bool names_must_be_utf8_;
  std::uint64_t line_number_ = 0;
  std::uint64_t line_at_;
  std::string reason_;
};

// Batches taken apart by a thread of their own while the caller enters the
// ones before, two in turn; or, without a thread, each as it is asked for.
class TsvBatches {
 public:
  TsvBatches(TsvParser& parser, bool threaded) : parser_(parser) {
    if (threaded) thread_ = std::thread([this] { fill_in_turn(); });
  }
  ~TsvBatches() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  TsvBatches(const TsvBatches&) = delete;
  TsvBatches& operator=(const TsvBatches&) = delete;

  // The next batch, valid until the next call; nullptr after the last.
  const TsvBatch* next() {
    if (!thread_.joinable()) {
      if (taken_++ > 0 && batches_[0].last) return nullptr;
      parser_.fill(batches_[0]);
      return &batches_[0];
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (taken_ > 0) {
      std::size_t before = (taken_ - 1) % 2;
      if (batches_[before].last) return nullptr;
      full_[before] = false;
      changed_.notify_all();
    }
    std::size_t slot = taken_++ % 2;
    changed_.wait(lock, [&] { return full_[slot]; });
    return &batches_[slot];
  }

 private:
  void fill_in_turn() {
    for (std::size_t k = 0;; ++k) {
      std::size_t slot = k % 2;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !full_[slot]; });
        if (stop_) return;
      }
      parser_.fill(batches_[slot]);
      bool last = batches_[slot].last;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        full_[slot] = true;
      }
      changed_.notify_all();
      if (last) return;
    }
  }

  TsvParser& parser_;
  TsvBatch batches_[2];
  std::size_t taken_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool full_[2] = {false, false};
  bool stop_ = false;
  std::thread thread_;
};

// From this size on, a second core takes the lines apart while the first
// enters them (below it, no thread is worth starting).
constexpr std::uint64_t PARSE_ASIDE_FROM = std::uint64_t{8} << 20;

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

  TsvParser parser(table.files, in, path, names_must_be_utf8);
  TsvBatches batches(parser, usable_threads() >= 2 && parser.size() >= PARSE_ASIDE_FROM);
  std::string earlier;
  while (const TsvBatch* batch = batches.next()) {
    const std::vector<TsvLine>& lines = batch->lines;
    // Each article's slot in the content index is fetched from memory a
    // few lines ahead (in a large input, each is a cache miss).
    constexpr std::size_t AHEAD = 8;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i + AHEAD < lines.size()) table.index.prefetch(lines[i + AHEAD].hash);
      const TsvLine& line = lines[i];
      std::string_view name(batch->text.data() + line.name_at, line.name_length);
      std::string_view text(batch->text.data() + line.text_at, line.article_length);
      if (line.alias) {
        table.aliases.push_back({table.strings.add(name), table.strings.add(text), source, line.number});
        continue;
      }
      std::uint32_t c = table.content_for(line.hash, {line.field_at, line.field_length}, line.article_length,
                                          [&](std::uint32_t k) {
                                            if (table.article_lengths[k] != text.size()) return false;
                                            earlier.clear();
                                            read_content(table, k, earlier);
                                            return earlier == text;
                                          });
      table.lines.push_back({table.strings.add(name), c});
      progress.update("reading entries", table.lines.size());
    }
    if (batch->fault) std::rethrow_exception(batch->fault);
  }
}

void read_tsv_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress) {
  read_tsv(path, table, settings.names_must_be_utf8, progress);
}

std::vector<std::string> tsv_input_files(const std::string& path, const ReadSettings&) {
  return {path == "-" ? "/dev/stdin" : path};
}
