// lexitab dump on arbitrary bytes, and the promise between check, dump and
// the lookup: on a file check calls sound, every key dump's walk lists is
// found by the lookup with its article, and no search string ends in -2.
// A file whose header describes it has its entry table read too: every
// entry read is inside the file, and no read fails.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dictfile/exit_status.h"
#include "inspect/check.h"
#include "inspect/dump.h"
#include "lookup_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  OpenDictionary file = OpenDictionary::memory(bytes.data(), bytes.size());
  DumpResult dump = collect_entries(file);
  if (dump.failure.failed) std::abort();  // bytes in memory never shrink
  for (std::size_t i = 1; i < dump.entries.size(); ++i) {
    if (!(dump.entries[i - 1].headword < dump.entries[i].headword)) std::abort();  // sorted, no repeats
  }
  DumpTableReader table(file);
  std::string why;
  ReadFailure failure;
  if (table.locate(&why, &failure) == TableState::usable) {
    table.damaged_regions(&failure);
    TableEntry entry;
    for (std::uint32_t i = 0; i < table.entry_count() && i < 64; ++i) {
      if (!table.read(i, &entry, &why, &failure)) continue;
      // What was read lies inside the file, and so inside the bytes.
      if (entry.article_length < 0 || static_cast<std::size_t>(entry.article_length) > size) std::abort();
      if (entry.headword.size() > size) std::abort();
    }
  }
  if (failure.failed) std::abort();
  if (check_dictionary(file, 0).faults != 0) return 0;

  std::string image(reinterpret_cast<const char*>(data), size);
  std::size_t tried = 0;
  for (const auto& e : dump.entries) {
    if (++tried > 16) break;
    LookupRun run = run_lookup_in_process(image, e.headword);
    expect_documented_outcome(image, e.headword, run);
    std::string found = "Found " + std::to_string(e.headword.size()) + " chars match";
    if (run.status != EXIT_OK || run.out.find(found) == std::string::npos) std::abort();
  }
  // Strings nobody stored: the tail of the input, and its first bytes.
  for (std::size_t n : {std::size_t{1}, std::size_t{3}, std::size_t{9}}) {
    std::string key = image.substr(image.size() > n ? image.size() - n : 0);
    key = key.substr(0, key.find('\0'));
    LookupRun run = run_lookup_in_process(image, key);
    expect_documented_outcome(image, key, run);
    if (run.status != EXIT_OK) std::abort();
  }
  return 0;
}
