// The prompt with libedit: emacs-style editing, the history in a file,
// and Tab completing the keys of the dictionaries in use. libedit (BSD
// licence) rather than GNU readline (GPL-3): lexitab is MIT-licensed and
// linked statically in its release builds.
#include <histedit.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cwchar>

#include "platform/folders.h"
#include "terminal/display_width.h"
#include "terminal/history_path.h"
#include "terminal/line_reader.h"
#include "terminal/pager.h"

namespace {

volatile sig_atomic_t interrupted = 0;
bool abandoned = false;  // the read ended for Ctrl-C

void on_interrupt(int) { interrupted = 1; }

// libedit's reading of a character, but for Ctrl-C: its own read tries
// again after a signal, so that a line typed after Ctrl-C would come back
// with the interrupt, and be lost. Here the interrupt ends the read at
// once (libedit's el_gets then returns), and the line is abandoned.
int read_character(EditLine*, wchar_t* c) {
  std::mbstate_t shift{};
  for (;;) {
    // Ctrl-C before the read, as the editor set the terminal up, counts too.
    if (interrupted) {
      abandoned = true;
      return -1;
    }
    char byte;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0 ? 0 : -1;
    std::size_t n = std::mbrtowc(c, &byte, 1, &shift);
    if (n == static_cast<std::size_t>(-2)) continue;  // more bytes of the character to come
    if (n == static_cast<std::size_t>(-1)) {
      // Not a character of the locale: taken as the byte itself.
      *c = static_cast<unsigned char>(byte);
      shift = std::mbstate_t{};
    }
    return 1;
  }
}

// The characters (not bytes) of UTF-8 text: what libedit counts in.
int characters(const std::string& text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(),
                                        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The longest beginning the candidates share, cut to whole characters.
std::string common_beginning(const std::vector<std::string>& candidates) {
  std::string common = candidates.front();
  for (const std::string& c : candidates) {
    std::size_t n = 0;
    while (n < common.size() && n < c.size() && common[n] == c[n]) ++n;
    common.resize(n);
  }
  while (!common.empty() && (static_cast<unsigned char>(common.back()) & 0x80) != 0) {
    // Drop a character cut short: back to its lead byte, and it too unless whole.
    std::size_t lead = common.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(common[lead]) & 0xC0) == 0x80) --lead;
    unsigned char b = static_cast<unsigned char>(common[lead]);
    std::size_t length = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (common.size() - lead == length) break;
    common.resize(lead);
  }
  return common;
}

}  // namespace

struct LineReader::State {
  std::string prompt;
  std::string history_path;
  Completer complete;
  EditLine* el = nullptr;
  History* history = nullptr;
  std::FILE* out = stdout;
  bool warned = false;
  struct sigaction old_interrupt {};
};

namespace {

char* show_prompt(EditLine* el) {
  LineReader::State* state = nullptr;
  el_get(el, EL_CLIENTDATA, &state);
  return state->prompt.data();
}

// Tab: the one candidate, or what all of them begin with, in place of
// what was typed; else the candidates listed under the line.
unsigned char complete_line(EditLine* el, int) {
  LineReader::State* state = nullptr;
  el_get(el, EL_CLIENTDATA, &state);
  const LineInfo* line = el_line(el);
  std::string typed(line->buffer, static_cast<std::size_t>(line->cursor - line->buffer));
  std::vector<std::string> candidates = state->complete(typed);
  if (candidates.empty()) return CC_REFRESH_BEEP;
  std::string common = candidates.size() == 1 ? candidates.front() : common_beginning(candidates);
  if (common.size() > typed.size() || (candidates.size() == 1 && common != typed)) {
    el_deletestr(el, characters(typed));
    if (el_insertstr(el, common.c_str()) != 0) return CC_REFRESH_BEEP;
    return CC_REFRESH;
  }
  if (candidates.size() == 1) return CC_REFRESH;
  // In columns as wide as the widest, across the window.
  std::size_t rows = 0, columns = 80, widest = 0;
  window_size(fileno(state->out), &rows, &columns);
  for (const std::string& c : candidates) widest = std::max(widest, display_width(c));
  std::size_t per_row = std::max<std::size_t>(1, columns / (widest + 2));
  std::string text = "\n";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    bool last_of_row = (i + 1) % per_row == 0 || i + 1 == candidates.size();
    text += candidates[i];
    text += last_of_row ? std::string("\n") : std::string(widest + 2 - display_width(candidates[i]), ' ');
  }
  std::fputs(text.c_str(), state->out);
  std::fflush(state->out);
  return CC_REDISPLAY;
}

}  // namespace

LineReader::LineReader(const std::string& prompt, const std::string& history, std::size_t history_size,
                       Completer complete)
    : state_(std::make_unique<State>()) {
  // libedit reads and shows the characters of the user's locale.
  std::setlocale(LC_CTYPE, "");
  state_->prompt = prompt;
  state_->history_path = history;
  state_->complete = std::move(complete);
  state_->out = isatty(STDOUT_FILENO) ? stdout : stderr;
  state_->el = el_init("lexitab", stdin, state_->out, stderr);
  state_->history = history_init();
  HistEvent event;
  if (state_->history != nullptr) {
    ::history(state_->history, &event, H_SETSIZE, static_cast<int>(history_size));
    ::history(state_->history, &event, H_SETUNIQUE, 1);
    if (!history.empty()) ::history(state_->history, &event, H_LOAD, history.c_str());
  }
  if (state_->el != nullptr) {
    el_set(state_->el, EL_CLIENTDATA, state_.get());
    el_set(state_->el, EL_EDITOR, "emacs");
    el_set(state_->el, EL_PROMPT, show_prompt);
    el_set(state_->el, EL_GETCFN, read_character);
    if (state_->history != nullptr) el_set(state_->el, EL_HIST, ::history, state_->history);
    el_set(state_->el, EL_ADDFN, "lexitab-complete", "complete a key of the dictionaries", complete_line);
    el_set(state_->el, EL_BIND, "^I", "lexitab-complete", nullptr);
    // The user's own bindings (~/.editrc), as other libedit programs read them.
    el_source(state_->el, nullptr);
  }
  // Ctrl-C interrupts the read (no SA_RESTART), which abandons the line.
  struct sigaction on {};
  on.sa_handler = on_interrupt;
  sigemptyset(&on.sa_mask);
  sigaction(SIGINT, &on, &state_->old_interrupt);
}

LineReader::~LineReader() {
  sigaction(SIGINT, &state_->old_interrupt, nullptr);
  if (state_->el != nullptr) el_end(state_->el);
  if (state_->history != nullptr) history_end(state_->history);
}

LineReader::Outcome LineReader::read(std::string* line) {
  if (state_->el == nullptr) return Outcome::end;
  interrupted = 0;
  abandoned = false;
  int count = 0;
  const char* got = el_gets(state_->el, &count);
  if (abandoned) {
    std::fputs("\n", state_->out);
    std::fflush(state_->out);
    return Outcome::interrupted;
  }
  if (got == nullptr || count <= 0) {
    // Ctrl-D on an empty line: end the prompt's line, as a shell does.
    std::fputs("\n", state_->out);
    std::fflush(state_->out);
    return Outcome::end;
  }
  line->assign(got, static_cast<std::size_t>(count));
  if (!line->empty() && line->back() == '\n') line->pop_back();
  return Outcome::line;
}

void LineReader::remember(const std::string& line) {
  if (state_->history == nullptr || line.empty()) return;
  HistEvent event;
  ::history(state_->history, &event, H_ENTER, line.c_str());
  if (state_->history_path.empty()) return;
  // The folders made readable by the user alone: a history is private.
  const std::string& path = state_->history_path;
  bool saved = make_folders(path.substr(0, path.rfind('/')), 0700) &&
               ::history(state_->history, &event, H_SAVE, state_->history_path.c_str()) >= 0;
  if (!saved && !state_->warned) {
    std::fprintf(stderr, "lexitab: warning: cannot write the history to %s\n", state_->history_path.c_str());
    state_->warned = true;
  }
}

bool LineReader::edits_lines() { return true; }
