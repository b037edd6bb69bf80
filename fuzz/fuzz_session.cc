// The DICT protocol on arbitrary client bytes, fed in pieces of arbitrary
// sizes with output drained at arbitrary bounds. Whatever arrives, every
// response line ends with CRLF within 1024 bytes, status lines carry a
// code, text bodies are dot-stuffed, hold no control character but a tab,
// and end with a lone period (unless a text that cannot be read breaks the
// answer off), the session never holds a line's limit of bytes, and it
// takes all input unless its output bound, an answer in progress or QUIT
// stops it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "server/protocol_text.h"
#include "server/session.h"

namespace {

class WordsBackend : public Backend {
 public:
  WordsBackend() {
    databases_ = {{"fruit", "Fruit \"words\"", "Fruit\n.info line\n"}, {"tools", "Tools", ""}};
    std::string long_line;
    while (long_line.size() < 3000) long_line += "lorem ipsum ";
    std::string big;
    while (big.size() < 40000) big += "\x1b]0;title\x07 \r\xC2\x9B\n.";
    entries_ = {{{"apple", "A round fruit.\n.\n..\nend"}, {"apricot", long_line}, {"say \"hi\"", "quoted"},
                 {"big", big}},
                {{"apple", "A company.\r\n"}, {"axe", std::string(1500, 'x')}, {"line\nbreak", "odd key"},
                 {"cut\x1b[2J", big}}};
  }
  const std::vector<DatabaseInfo>& databases() const override { return databases_; }
  DefineResult define(std::size_t db, std::string_view word) override {
    DefineResult r;
    if (word == "fail") r.error = "unreadable";
    for (const Entry& e : entries_[db]) {
      if (!r.error.empty() || e.headword.compare(0, word.size(), word) != 0 || word.empty()) continue;
      // The text of "cut..." cannot be read past its first piece.
      const std::uint64_t readable = e.headword.compare(0, 3, "cut") == 0 ? 20000 : UINT64_MAX;
      const std::string* text = &e.text;
      r.definitions.push_back({e.headword, text->size(),
                               [text, readable](std::uint64_t at, char* buffer, std::size_t n, std::string* error) {
                                 if (at + n > readable) {
                                   *error = "cut short";
                                   return false;
                                 }
                                 text->copy(buffer, n, static_cast<std::size_t>(at));
                                 return true;
                               }});
    }
    return r;
  }
  MatchResult match(std::size_t db, MatchKind, std::string_view word, std::size_t limit) override {
    MatchResult r;
    for (const Entry& e : entries_[db]) {
      if (r.keys.size() < limit && e.headword.compare(0, word.size(), word) == 0) r.keys.push_back(e.headword);
    }
    return r;
  }
  std::vector<ReopenOutcome> reopen() override { return {}; }

 private:
  struct Entry {
    std::string headword;
    std::string text;
  };
  std::vector<DatabaseInfo> databases_;
  std::vector<std::vector<Entry>> entries_;
};

// Walks the responses in `out` and aborts on the first malformed line.
// `in_text` and `after_150` carry the state across calls.
struct ResponseChecker {
  bool in_text = false;
  std::string pending;  // an unfinished line: answers are appended whole, so none is ever left

  void check(const std::string& out) {
    pending += out;
    std::size_t at = 0;
    while (true) {
      std::size_t end = pending.find("\r\n", at);
      if (end == std::string::npos) break;
      std::string_view line(pending.data() + at, end - at);
      if (end + 2 - at > DICT_LINE_LIMIT) std::abort();
      for (char c : line) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) std::abort();
      }
      if (in_text) {
        if (line == ".") in_text = false;
        else if (!line.empty() && line[0] == '.' && (line.size() < 2 || line[1] != '.')) std::abort();
      } else {
        if (line.size() < 4 || line[3] != ' ') std::abort();
        for (int i = 0; i < 3; ++i) {
          if (line[i] < '0' || line[i] > '9') std::abort();
        }
        int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        in_text = code == 110 || code == 111 || code == 112 || code == 113 || code == 114 || code == 151 ||
                  code == 152;
      }
      at = end + 2;
    }
    pending.erase(0, at);
    if (!pending.empty()) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static WordsBackend backend;
  static ServerFacts facts;
  const std::size_t piece = 1 + data[0] * 7u;       // how the bytes arrive
  const std::size_t bound = 1 + data[1] * 97u;      // how much output may wait
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  Session session(backend, facts, "<fuzz@host>");
  ResponseChecker checker;
  std::string out;
  session.greet(out);
  // Then the answer still in progress, drained at the same bound.
  while ((!input.empty() || session.answering()) && !session.finished()) {
    std::string_view chunk = input.substr(0, piece);
    std::size_t taken = session.consume(chunk, out, bound);
    if (taken > chunk.size()) std::abort();
    if (taken < chunk.size() && !session.finished() && out.size() < bound) std::abort();
    if (session.held_bytes() >= DICT_LINE_LIMIT) std::abort();
    checker.check(out);
    out.clear();  // the network drained it
    input.remove_prefix(taken);
  }
  if (checker.in_text && session.broken_off().empty()) std::abort();
  return 0;
}
