// The prompt of lexitab's interactive mode: a line at a time from the
// terminal, with line editing, a history kept in a file and Tab
// completion when lexitab is built with libedit, a plain prompt without.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class LineReader {
 public:
  // The candidates for what was typed before the cursor (the whole line
  // up to it: a word may hold spaces), at most a bounded number.
  using Completer = std::function<std::vector<std::string>(const std::string& typed)>;

  // Reads from standard input, a terminal; the prompt and the line edited
  // go to standard output when it is a terminal, else to standard error.
  // `history` is the history file ("" for none): read now, written after
  // every line remembered, at most `history_size` lines.
  LineReader(const std::string& prompt, const std::string& history, std::size_t history_size, Completer complete);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  enum class Outcome {
    line,         // *line holds the line, without its newline
    interrupted,  // Ctrl-C: the line was abandoned
    end,          // Ctrl-D on an empty line, or the end of the input
  };
  Outcome read(std::string* line);

  // Adds `line` to the history, and writes the history file. A file that
  // cannot be written is a warning on standard error, given once.
  void remember(const std::string& line);

  // Whether lines are edited (libedit), for the usage and the tests.
  static bool edits_lines();

  // What the reader keeps (the editor's callbacks reach it too).
  struct State;

 private:
  std::unique_ptr<State> state_;
};
