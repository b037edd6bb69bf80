// What the server serves: a list of databases, each able to give the
// definitions of a word and the keys that match a word. The protocol and
// the network layer see nothing else of the dictionaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "query/match.h"  // MatchKind: dictd's strategies, as the query module runs them

struct DatabaseInfo {
  std::string name;         // a protocol atom: no space, quote, backslash or control byte
  std::string description;  // one line, for SHOW DB and the 151 line
  std::string info;         // any number of lines, for SHOW INFO
};

// A definition's text is not held: the answer reads it a piece at a time
// as the client takes it, so that an article as large as its file costs a
// piece of memory. `read_text` reads the bytes [at, at + n) of the text
// (the caller keeps them within text_length) into `buffer`, or gives
// false with the reason in *error. It keeps what it reads from open, so a
// reopen does not pull the text from under an answer being sent.
using TextReader = std::function<bool(std::uint64_t at, char* buffer, std::size_t n, std::string* error)>;

struct Definition {
  std::string headword;  // as the database stores it
  std::uint64_t text_length = 0;  // the article's bytes; its lines end with LF (or CRLF)
  TextReader read_text;
};

// `error` is empty when the database answered; otherwise it says why it
// could not (a read failed, the file is damaged) and the rest is empty.
struct DefineResult {
  std::vector<Definition> definitions;
  std::string error;
};

struct MatchResult {
  std::vector<std::string> keys;  // distinct, in the database's order
  std::string error;
};

// The outcome of reopening one file on SIGHUP.
struct ReopenOutcome {
  std::string database;
  bool reopened = false;  // false: the old handle stays in service
  std::string message;    // what happened, for the log
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The databases in the order they were given. The list and its entries
  // stay valid until the next reopen().
  virtual const std::vector<DatabaseInfo>& databases() const = 0;

  // Every definition of `word` in database `db` (an index into databases()),
  // the word matched as the command line's define matches it.
  virtual DefineResult define(std::size_t db, std::string_view word) = 0;

  // At most `limit` keys of database `db` that match `word` by `strategy`.
  virtual MatchResult match(std::size_t db, MatchKind strategy, std::string_view word, std::size_t limit) = 0;

  // Reopens every file. A file that cannot be reopened, or no longer reads
  // as a dictionary, keeps its old handle in service.
  virtual std::vector<ReopenOutcome> reopen() = 0;
};
