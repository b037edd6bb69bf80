// The pager, and answers held for it.
#include "terminal/pager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "terminal/display_width.h"

bool window_size(int fd, std::size_t* rows, std::size_t* columns) {
  struct winsize size;
  if (!isatty(fd) || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return false;
  *rows = size.ws_row;
  *columns = size.ws_col == 0 ? 80 : size.ws_col;
  return true;
}

std::string pager_command(const char* pager) {
  if (pager == nullptr) return "less -R";
  std::string command = pager;
  return command == "cat" ? "" : command;
}

bool run_pager(const std::string& command, const std::string& text) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  // Ignored from before the fork, so that no Ctrl-C between it and the wait
  // ends lexitab; the child takes the defaults back before it runs the pager.
  struct sigaction ignore {}, old_pipe {}, old_int {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGINT, &ignore, &old_int);
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    close(ends[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[0]);
  bool started = child > 0;
  if (started) {
    std::size_t at = 0;
    while (at < text.size()) {
      ssize_t n = write(ends[1], text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the pager ended before reading it all
      at += static_cast<std::size_t>(n);
    }
  }
  close(ends[1]);
  if (started) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    started = !(WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127));
  }
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  return started;
}

AnswerOutput::AnswerOutput() {
  terminal_ = window_size(STDOUT_FILENO, &rows_, &columns_);
  if (!terminal_) return;
  std::FILE* held = open_memstream(&held_, &held_size_);
  // Without memory for it, the answer is written as it comes.
  if (held != nullptr) file_ = held;
}

AnswerOutput::~AnswerOutput() {
  if (file_ != stdout) std::fclose(file_);
  std::free(held_);
}

void AnswerOutput::show() {
  if (file_ == stdout) return;
  std::fclose(file_);
  file_ = stdout;
  std::string text(held_ != nullptr ? held_ : "", held_size_);
  std::free(held_);
  held_ = nullptr;
  held_size_ = 0;
  if (text.empty()) return;
  std::string pager = pager_command(std::getenv("PAGER"));
  if (!pager.empty() && display_rows(text, columns_) + 1 > rows_ && run_pager(pager, text)) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
