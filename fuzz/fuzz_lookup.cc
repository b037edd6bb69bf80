// The whole lookup on arbitrary file bytes and search strings. Input: a
// key length byte, the key, then the dictionary file. The outcome must be
// a documented one and agree with the walk over the same bytes.
#include <cstdint>
#include <string>

#include "lookup_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t key_length = data[0] % 32;
  if (size - 1 < key_length) key_length = size - 1;
  std::string key(reinterpret_cast<const char*>(data + 1), key_length);
  key = key.substr(0, key.find('\0'));  // a command-line argument ends at its first NUL
  std::string file(reinterpret_cast<const char*>(data + 1 + key_length), size - 1 - key_length);
  expect_documented_outcome(file, key, run_lookup_in_process(file, key));
  return 0;
}
