// The prompt without libedit: the line as the terminal's own line
// discipline edits it, no history, no completion.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "terminal/line_reader.h"

namespace {

volatile sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

}  // namespace

struct LineReader::State {
  std::string prompt;
  std::FILE* out = stdout;
  struct sigaction old_interrupt {};
};

LineReader::LineReader(const std::string& prompt, const std::string&, std::size_t, Completer)
    : state_(std::make_unique<State>()) {
  state_->prompt = prompt;
  state_->out = isatty(STDOUT_FILENO) ? stdout : stderr;
  // Ctrl-C interrupts the read (no SA_RESTART), which abandons the line.
  struct sigaction on {};
  on.sa_handler = on_interrupt;
  sigemptyset(&on.sa_mask);
  sigaction(SIGINT, &on, &state_->old_interrupt);
}

LineReader::~LineReader() { sigaction(SIGINT, &state_->old_interrupt, nullptr); }

LineReader::Outcome LineReader::read(std::string* line) {
  interrupted = 0;
  std::fputs(state_->prompt.c_str(), state_->out);
  std::fflush(state_->out);
  char* got = nullptr;
  std::size_t capacity = 0;
  ssize_t count = getline(&got, &capacity, stdin);
  if (count < 0) {
    std::free(got);
    bool was_interrupted = interrupted != 0 || (std::ferror(stdin) && errno == EINTR);
    std::clearerr(stdin);
    std::fputs("\n", state_->out);
    std::fflush(state_->out);
    return was_interrupted ? Outcome::interrupted : Outcome::end;
  }
  line->assign(got, static_cast<std::size_t>(count));
  std::free(got);
  if (!line->empty() && line->back() == '\n') line->pop_back();
  return Outcome::line;
}

void LineReader::remember(const std::string&) {}

bool LineReader::edits_lines() { return false; }
