// Where an answer for people goes: straight to standard output, or, on a
// terminal, held whole and shown at the end, through the pager when it is
// taller than the window.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The terminal's size on `fd` (TIOCGWINSZ); false when `fd` is no terminal
// or the size is unknown.
bool window_size(int fd, std::size_t* rows, std::size_t* columns);

// The pager's command from PAGER's value (null when unset): "less -R" when
// unset, "" (none) when empty or "cat".
std::string pager_command(const char* pager);

// Runs `command` through /bin/sh with `text` on its standard input and
// waits for it, SIGPIPE and SIGINT ignored meanwhile (quitting the pager
// early, or Ctrl-C in it, ends the pager, not lexitab). False when it could
// not be started (no pipe or process, or the shell found no such command:
// status 126 or 127), so that the caller writes the text itself.
bool run_pager(const std::string& command, const std::string& text);

// One answer of define or match. On a terminal (standard output), file()
// gathers it in memory and show() writes it: through the pager when it
// fills more rows than the window has but one (the line of the prompt that
// follows), else directly. Elsewhere file() is standard output itself and
// show() does nothing: not a byte changes for a pipe or a file.
class AnswerOutput {
 public:
  AnswerOutput();
  ~AnswerOutput();
  AnswerOutput(const AnswerOutput&) = delete;
  AnswerOutput& operator=(const AnswerOutput&) = delete;

  std::FILE* file() const { return file_; }
  // Whether standard output is a terminal.
  bool terminal() const { return terminal_; }
  // The window's width (80 when unknown).
  std::size_t columns() const { return columns_; }
  // Writes what was gathered (see above); a write that fails is left for
  // the caller's check of standard output.
  void show();

 private:
  bool terminal_ = false;
  std::size_t rows_ = 0, columns_ = 80;
  std::FILE* file_ = stdout;
  char* held_ = nullptr;  // open_memstream's buffer
  std::size_t held_size_ = 0;
};
