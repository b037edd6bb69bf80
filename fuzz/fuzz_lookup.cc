// The whole lookup on arbitrary file bytes and search strings. Input: a
// key length byte, the key, then the dictionary file. The outcome must be
// a documented one and agree with the walk over the same bytes.
#include <cstdint>
#include <string>

#include "lookup_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  auto [key, file] = split_lookup_input(data, size);
  expect_documented_outcome(file, key, run_lookup_in_process(file, key));
  return 0;
}
