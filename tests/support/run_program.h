// Starts a built program as a user would and captures what it did.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status as the shell sees it, or -1 if killed
};

// Runs `argv` (argv[0] is the program's path) with standard input from
// /dev/null. When stdout_path is given, standard output goes there instead
// of being captured. When the tests run under an emulator, it is put in
// front, so that the same expectations check every target. A non-zero
// address_space_limit caps the program's memory (not under an emulator or a
// sanitizer, which reserve address space of their own).
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& stdout_path = "",
                          const std::string& stdin_path = "/dev/null",
                          unsigned long long address_space_limit = 0);

// A fresh scratch directory for one test, removed by the caller's fixture.
std::string make_scratch_dir();
void remove_tree(const std::string& path);
