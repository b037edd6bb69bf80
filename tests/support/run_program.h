// Starts a built program as a user would and captures what it did.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status as the shell sees it, or -1 if killed
  int signal = 0;   // the signal that ended it, 0 if it exited
  bool timed_out = false;
  long max_rss_kb = 0;  // the child's peak resident memory
};

struct RunOptions {
  std::string stdout_path;                  // empty: captured into ProgramResult::out
  std::string stdin_path = "/dev/null";    // empty: started with standard input closed
  bool stdin_pipe = false;                  // standard input a pipe the test writes (not with run_program)
  unsigned long long address_space = 0;     // bytes; 0: no cap
  unsigned long long file_size = 0;         // bytes a written file may reach; 0: no cap
  unsigned long long open_files = 0;        // descriptors it may hold open (ulimit -n); 0: as inherited
  int timeout_ms = 0;                       // killed after this long; 0: waits for ever
  bool host_tool = false;                   // a program of the host (an oracle such as sdcv): no emulator
  // A file-size cap kills a program by SIGXFSZ unless it ignores that
  // signal; the child inherits it ignored unless this is false, when it
  // starts with the default action, as from a shell.
  bool file_size_signal_ignored = true;
  std::vector<int> ignored_signals;         // started with these ignored, as under nohup
  std::vector<std::string> environment;     // NAME=VALUE, set (or replaced) in the child's environment
};

// Runs `argv` (argv[0] is the program's path, or a name looked up in PATH).
// When the tests run under an emulator, it is put in front of programs
// built for the target, so that the same expectations check every target. The memory cap is not applied under an emulator or a sanitizer,
// which reserve address space of their own.
ProgramResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// The same, in two halves, for tests that act on a program while it runs:
// start_program returns at once; finish_program waits for it (honouring
// the timeout from its start) and collects what it did.
struct RunningProgram {
  int pid = -1;  // the process signals go to (the emulator's, under one)
  int stdin_writer = -1;  // the pipe's write end, with RunOptions::stdin_pipe; closed by finish_program
  std::string scratch_dir;
  std::string out_path;
  std::string err_path;
  RunOptions options;
  long long started_ms = 0;
};
RunningProgram start_program(const std::vector<std::string>& argv, const RunOptions& options = {});
ProgramResult finish_program(RunningProgram& program);

// Starts `argv` in the background, behind the emulator as run_program
// does, with its standard output on a pipe whose read end goes to
// *stdout_fd and its standard error written to `stderr_path` (empty:
// /dev/null). Gives the child's pid, or -1 when it cannot be started. The
// caller waits for it.
pid_t start_background_program(const std::vector<std::string>& argv, int* stdout_fd, const std::string& stderr_path = "");

// Whether RunOptions::address_space takes effect in this build.
bool memory_caps_apply();

// Whether a library preloaded into a started program (LD_PRELOAD) takes
// effect: natively, and not beside a sanitizer's runtime, which must come
// first.
bool preload_hooks_apply();

// Whether the programs built run under an emulator (qemu-user). A program
// it runs cannot start another program built for the target (lexitab serve
// starting lexitab-serve) unless the system hands such programs to the
// emulator itself.
bool under_emulator();

// Whether the programs built can start threads and other programs. Under
// qemu-arm 7.2 (Debian 12's), a dynamically linked 32-bit ARM program that
// starts a thread or forks dies of SIGSEGV in the new thread or child: a
// five-line program does. Tests of what a program starts are skipped there.
bool programs_can_fork_and_thread();

// Whether every program a test starts costs many times its native time:
// under an emulator or a sanitizer. Tests that start hundreds take samples.
bool programs_run_slowly();

// Whole-file reads and writes, bytes as they are.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A fresh scratch directory for one test, removed by the caller's fixture.
std::string make_scratch_dir();
void remove_tree(const std::string& path);
