// Reading TSV entries line by line; articles are measured, not kept.
#include "inputs/tsv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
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
  LineReader(int fd, const std::string& path) : fd_(fd), path_(path), buffer_(std::size_t{1} << 20) {}
  // Reads on from `from`, forgetting what was read.
  void start(std::uint64_t from) {
    at_ = from;
    begin_ = end_ = 0;
    done_ = false;
  }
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
  std::uint64_t at_ = 0;  // in the file, after what the buffer holds
  const std::string& path_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // the unread bytes
  bool done_ = false;
};

// From this size on, a second thread takes chunks apart ahead of the one
// entering them (below it, no thread is worth starting).
constexpr std::uint64_t PARSE_ASIDE_FROM = std::uint64_t{8} << 20;

// One line taken apart: an entry's headword, its article (escapes
// resolved) and where its field lies in the file; or an alias line's alias
// and the headword it leads to. Names and articles lie in the batch's text.
struct TsvLine {
  bool alias;
  std::uint64_t number;  // among the lines of its chunk, from 1
  std::uint64_t field_at;
  std::uint32_t field_length;
  std::uint32_t article_length;
  std::uint64_t hash;  // of the article
  std::size_t name_at, name_length;  // the headword, or the alias
  std::size_t text_at;               // the article, or the alias's headword (its length: article_length)
};

// The lines that start in one chunk of the file, taken apart in the order
// they lie, and what stopped them short: a faulty line, or a failed read.
struct TsvBatch {
  std::vector<TsvLine> lines;
  std::string text;
  std::uint64_t line_count = 0;  // blank lines too
  std::string fault;             // why line `fault_line` (of the chunk) is refused
  std::uint64_t fault_line = 0;
  std::exception_ptr failed;  // reading failed
};

// Takes apart the lines of a TSV file that start in a given stretch of it.
class TsvParser {
 public:
  TsvParser(int fd, const std::string& path, bool names_must_be_utf8)
      : reader_(fd, path), names_must_be_utf8_(names_must_be_utf8) {}

  // The lines that start in [begin, end) of the file, where `begin` is
  // where the lines start (the first line) or any place after it. Throws
  // nothing: a fault is kept in the batch.
  void parse(std::uint64_t begin, std::uint64_t end, bool first, TsvBatch& batch) {
    batch.lines.clear();
    batch.text.clear();
    batch.line_count = 0;
    batch.fault.clear();
    batch.failed = nullptr;
    try {
      std::string_view line;
      std::uint64_t at = begin;
      if (!first) {  // the line under way at `begin` is the chunk's before
        reader_.start(begin - 1);
        if (!reader_.next(&line)) return;
        at = begin - 1 + line.size();
      } else {
        reader_.start(begin);
      }
      while (at < end && reader_.next(&line)) {
        ++batch.line_count;
        if (!take_apart(line, at, batch)) {
          batch.fault_line = batch.line_count;
          return;
        }
        at += line.size();
      }
    } catch (...) {
      batch.failed = std::current_exception();
    }
  }

 private:
  // Adds the line lying at `at` to the batch (a blank one adds nothing);
  // false with the batch's fault set when it is faulty.
  bool take_apart(std::string_view line, std::uint64_t at, TsvBatch& batch) {
    const char* buffer = line.data();
    std::size_t n = line.size();
    if (n > 0 && buffer[n - 1] == '\n') --n;
    if (n > 0 && buffer[n - 1] == '\r') --n;
    if (n == 0) return true;
    const char* tab = static_cast<const char*>(std::memchr(buffer, '\t', n));
    if (tab == nullptr) return refuse(batch, "no tab between headword and article");
    std::size_t headword_length = static_cast<std::size_t>(tab - buffer);
    std::string_view headword(buffer, headword_length);
    std::string_view field(tab + 1, n - headword_length - 1);
    bool alias = field.substr(0, ALIAS_MARK_LENGTH) == ALIAS_MARK;
    if (headword.find('\0') != std::string_view::npos) {
      return refuse(batch, alias ? "NUL byte in the alias" : "NUL byte in the headword");
    }
    if (names_must_be_utf8_ && !valid_utf8(headword)) {
      return refuse(batch, alias ? "alias is not valid UTF-8" : "headword is not valid UTF-8");
    }
    TsvLine taken{};
    taken.alias = alias;
    taken.number = batch.line_count;
    taken.name_at = batch.text.size();
    taken.name_length = headword_length;
    batch.text.append(headword);
    taken.text_at = batch.text.size();
    if (alias) {
      field.remove_prefix(ALIAS_MARK_LENGTH);
      if (field.size() > 0xFFFFFFFFu) return refuse(batch, "line too long");
      taken.article_length = static_cast<std::uint32_t>(field.size());
      batch.text.append(field);
    } else {
      std::uint64_t article_length;
      if (!measure_article(field.data(), field.size(), &article_length, &batch.fault)) return false;
      if (field.size() > 0xFFFFFFFFu || headword_length > 0xFFFFFFFFu) return refuse(batch, "line too long");
      append_unescaped(field.data(), field.size(), batch.text);
      taken.field_at = at + headword_length + 1;
      taken.field_length = static_cast<std::uint32_t>(field.size());
      taken.article_length = static_cast<std::uint32_t>(article_length);
      taken.hash = article_hash(batch.text.data() + taken.text_at, article_length);
    }
    batch.lines.push_back(taken);
    return true;
  }
  static bool refuse(TsvBatch& batch, const char* why) {
    batch.fault = why;
    return false;
  }

  LineReader reader_;
  bool names_must_be_utf8_;
};

// The chunks of a TSV file, taken apart and handed out in file order.
// Where there is a second core and the file is large, a thread of their
// own takes them apart ahead, a few at most, while the caller enters the
// ones before; a caller that would wait takes apart the next chunk no one
// has taken (or the one it waits for) itself. Reads through a descriptor
// of its own, so that the table's files stay with the caller.
class TsvChunks {
 public:
  static constexpr std::uint64_t CHUNK = std::uint64_t{1} << 20;  // bytes of the file
  static constexpr std::size_t AHEAD = 4;                         // chunks taken apart before they are entered

  TsvChunks(OpenInputs& files, TsvFile in, const std::string& path, bool names_must_be_utf8)
      : fd_(fcntl(files.fd(in.file), F_DUPFD_CLOEXEC, 0)), start_(in.start), mine_(fd_, path, names_must_be_utf8) {
    if (fd_ < 0) throw BuildError(path + ": cannot read it: " + std::strerror(errno));
    struct stat info;
    std::uint64_t size = fstat(fd_, &info) == 0 && static_cast<std::uint64_t>(info.st_size) > start_
                             ? static_cast<std::uint64_t>(info.st_size) - start_
                             : 0;
    end_ = start_ + size;
    chunks_ = (size + CHUNK - 1) / CHUNK;
    if (usable_threads() >= 2 && size >= PARSE_ASIDE_FROM) {
      helper_parser_ = std::make_unique<TsvParser>(fd_, path, names_must_be_utf8);
      thread_ = std::thread([this] { take_apart_ahead(); });
    }
  }
  ~TsvChunks() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
    close(fd_);
  }
  TsvChunks(const TsvChunks&) = delete;
  TsvChunks& operator=(const TsvChunks&) = delete;

  std::uint64_t count() const { return chunks_; }

  // The next chunk's lines, valid until the next call; nullptr after the
  // last.
  const TsvBatch* next() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (given_ > 0) {
      released_ = given_;
      changed_.notify_all();
    }
    if (given_ >= chunks_) return nullptr;
    const std::uint64_t wanted = given_;
    while (!slot(wanted).ready || slot(wanted).chunk != wanted) {
      if (claimed_ == wanted || (claimed_ < chunks_ && claimed_ < released_ + AHEAD)) {
        std::uint64_t k = claim();
        lock.unlock();
        take_apart(k, mine_);
        lock.lock();
        continue;
      }
      changed_.wait(lock);
    }
    ++given_;
    return &slot(wanted).batch;
  }

 private:
  struct Slot {
    TsvBatch batch;
    std::uint64_t chunk = 0;
    bool ready = false;
  };
  Slot& slot(std::uint64_t k) { return slots_[k % AHEAD]; }
  // The next chunk no one has taken, its slot emptied; under the lock.
  std::uint64_t claim() {
    slot(claimed_).ready = false;
    return claimed_++;
  }

  // Takes chunk `k` apart into its slot (which no one reads meanwhile).
  void take_apart(std::uint64_t k, TsvParser& parser) {
    Slot& s = slot(k);
    parser.parse(start_ + k * CHUNK, std::min(end_, start_ + (k + 1) * CHUNK), k == 0, s.batch);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s.chunk = k;
      s.ready = true;
    }
    changed_.notify_all();
  }

  void take_apart_ahead() {
    for (;;) {
      std::uint64_t k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || claimed_ >= chunks_ || claimed_ < released_ + AHEAD; });
        if (stop_ || claimed_ >= chunks_) return;
        k = claim();
      }
      take_apart(k, *helper_parser_);
    }
  }

  int fd_;
  std::uint64_t start_, end_ = 0, chunks_ = 0;
  TsvParser mine_;
  std::unique_ptr<TsvParser> helper_parser_;
  Slot slots_[AHEAD];
  std::uint64_t claimed_ = 0;   // chunks someone takes apart, or took
  std::uint64_t given_ = 0;     // chunks handed out
  std::uint64_t released_ = 0;  // chunks whose slots may be taken again
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread thread_;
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

  TsvChunks chunks(table.files, in, path, names_must_be_utf8);
  std::string earlier;
  std::uint64_t lines_before = 0;  // in the chunks before
  std::uint64_t entered = 0;       // chunks
  const std::size_t lines_at_start = table.lines.size();
  while (const TsvBatch* batch = chunks.next()) {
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
        table.aliases.push_back(
            {table.strings.add(name), table.strings.add(text), source, lines_before + line.number});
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
    if (batch->failed) std::rethrow_exception(batch->failed);
    if (!batch->fault.empty()) throw BuildError(where(path, lines_before + batch->fault_line) + batch->fault);
    lines_before += batch->line_count;
    // An eighth of the way in, room for as many entries a chunk in the
    // rest as so far (and an eighth more), so that most of the table's
    // growth moves nothing; a wrong guess reserves at most about eight
    // times what this file has given by then.
    if (++entered == std::max<std::uint64_t>(chunks.count() / 8, 1)) {
      std::uint64_t so_far = table.lines.size() - lines_at_start;
      table.expect(static_cast<std::size_t>(so_far * (chunks.count() - entered) / entered * 9 / 8));
    }
  }
}

void read_tsv_input(const std::string& path, const ReadSettings& settings, InputTable& table, Progress& progress) {
  read_tsv(path, table, settings.names_must_be_utf8, progress);
}

std::vector<std::string> tsv_input_files(const std::string& path, const ReadSettings&) {
  return {path == "-" ? "/dev/stdin" : path};
}
