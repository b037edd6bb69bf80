// The MDict reader on arbitrary bytes: it must end, either with every key
// and record read (as many keys as the file declares, each record read
// again alike by its place) or with an MdictError whose offset lies in the
// file, allocating no more than the file's own bytes allow (the campaign
// runs under a malloc limit).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "inputs/mdict.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    MdictFile file(mdict_bytes_in_memory(std::string(reinterpret_cast<const char*>(data), size)));
    std::uint64_t keys = 0;
    file.read_keys([&](const MdictKey& k) {
      if (k.number != keys++ || k.block_at >= size) std::abort();
    });
    if (keys != file.declared_keys()) std::abort();
    std::uint64_t records = 0;
    std::string again;
    file.read_records([&](const MdictRecord& r) {
      if (r.key != records++) std::abort();
      again.clear();
      file.record_text(r.at, r.size, &again);
      if (again != r.text) std::abort();
    });
    if (records != keys) std::abort();
  } catch (const MdictError& e) {
    if (e.offset > size) std::abort();
  }
  return 0;
}
