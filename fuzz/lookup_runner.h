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

LookupRun run_lookup_in_process(const std::string& file_bytes, const std::string& key);

// The most index nodes a lookup of a key this long may read: one per byte
// consumed, plus runs of at most EMPTY_STEP_LIMIT empty labels before each.
std::int64_t node_read_bound(std::size_t key_length);

// Aborts, with the message, when the lookup's output and status are not one
// of its documented outcomes, or disagree with the same walk over the file
// image (which node, how many bytes matched, how many nodes read).
void expect_documented_outcome(const std::string& file_bytes, const std::string& key, const LookupRun& run);
