// lexitab check on arbitrary bytes: it must end, within the file, with
// counts that add up.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "inspect/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);  // exactly the file: reads past it are caught
  CheckReport r = check_dictionary(OpenDictionary::memory(bytes.data(), bytes.size()), 50);
  if (r.failure.failed) std::abort();  // bytes in memory never shrink
  const CheckSummary& s = r.summary;
  if (r.findings.size() > 50 || r.findings.size() > r.faults + r.warnings) std::abort();
  if (s.node_bytes < NODE_HEAD_SIZE * s.nodes || s.node_bytes > static_cast<std::uint64_t>(size) * (s.nodes ? s.nodes : 1)) {
    std::abort();
  }
  if (s.keys > s.nodes || s.records > s.keys || s.max_depth > s.nodes) std::abort();
  for (const auto& f : r.findings) {
    if (f.offset < 0 || f.offset > static_cast<std::int64_t>(size)) std::abort();  // every finding lies in the file
  }
  return 0;
}
