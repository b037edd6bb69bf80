// Runs the lookup's own run sequence in this process, as many times as a
// harness likes: the dictionary bytes go to an in-memory file, standard
// output to a buffer, and a failed read returns here instead of ending the
// process (the core is built with LEXITAB_FUZZING for this).
#pragma once

#include <cstdint>
#include <string>

struct LookupRun {
  int status;       // as run_lookup returns it, or EXIT_IO_ERROR
  std::string out;   // everything printed
  std::string path;  // the dictionary path the run was given
};

// A lookup's fuzz input: a key length byte (0 to 31), the key (up to its
// first NUL, as a command-line argument ends there), then the file's bytes.
// The input must not be empty.
struct LookupInput {
  std::string key;
  std::string file;
};
LookupInput split_lookup_input(const std::uint8_t* data, std::size_t size);

LookupRun run_lookup_in_process(const std::string& file_bytes, const std::string& key);

// Aborts, with the reason, when the run's outcome is not a documented one
// (see lookup_outcome.h).
void expect_documented_outcome(const std::string& file_bytes, const std::string& key, const LookupRun& run);
