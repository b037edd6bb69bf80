// Starts a built program as a user would and captures what it did.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status as the shell sees it, or -1 if killed
  bool timed_out = false;
  long max_rss_kb = 0;  // the child's peak resident memory
};

struct RunOptions {
  std::string stdout_path;                  // empty: captured into ProgramResult::out
  std::string stdin_path = "/dev/null";
  unsigned long long address_space = 0;     // bytes; 0: no cap
  unsigned long long file_size = 0;         // bytes a written file may reach; 0: no cap
  int timeout_ms = 0;                       // killed after this long; 0: waits for ever
};

// Runs `argv` (argv[0] is the program's path). When the tests run under an
// emulator, it is put in front, so that the same expectations check every
// target. The memory cap is not applied under an emulator or a sanitizer,
// which reserve address space of their own.
ProgramResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts `argv` in the background, behind the emulator as run_program
// does, with its standard output on a pipe whose read end goes to
// *stdout_fd and its standard error written to `stderr_path` (empty:
// /dev/null). Gives the child's pid, or -1 when it cannot be started. The
// caller waits for it.
pid_t start_program(const std::vector<std::string>& argv, int* stdout_fd, const std::string& stderr_path = "");

// Whether RunOptions::address_space takes effect in this build.
bool memory_caps_apply();

// Whole-file reads and writes, bytes as they are.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A fresh scratch directory for one test, removed by the caller's fixture.
std::string make_scratch_dir();
void remove_tree(const std::string& path);
