// `lexitab build`: entries from TSV or dictd inputs into one lexitab file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/dict_layout.h"

enum class InputFormat { by_name, tsv, dictd };

struct BuildOptions {
  std::vector<std::string> inputs;  // TSV files ("-": standard input) or dictd .index files
  std::string output;
  InputFormat format = InputFormat::by_name;
  std::string dict_text;  // the .dict for a single dictd input; empty: found beside the index
  bool fold_case = false;
  bool progress = true;
  NodeLayout layout = NodeLayout::pages;
};

struct BuildSummary {
  std::uint64_t entries = 0;  // distinct headwords written
  std::uint64_t merged = 0;   // entries merged into an earlier one with the same headword
  std::uint64_t nodes = 0;
  std::int64_t file_size = 0;
};

// Reads every input, builds the tree and writes the output atomically.
// Throws BuildError with a message for the user; nothing is written then.
BuildSummary build_dictionary(const BuildOptions& options);

// The format an input is read in: dictd for a name ending in ".index",
// TSV otherwise, unless the options say.
InputFormat input_format(const BuildOptions& options, const std::string& input);
