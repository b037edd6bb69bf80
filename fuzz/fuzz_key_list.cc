// The key list's head check, validator and reader on an arbitrary region,
// read from memory and through bounded reads as a file's list is. Neither
// reads outside the region; a list the validator passes gives every key
// and every place of its suffix order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dictfile/key_list.h"

namespace {

void read_all(KeyListReader& reader, bool valid) {
  const std::uint32_t count = reader.size() < 4096 ? reader.size() : 4096;  // bounds each input's time
  KeyListRow row;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!reader.get(i, &row) && valid) std::abort();  // the validator passed what the reader refuses
    if (valid && row.key.size() > KEY_LIST_KEY_MAX) std::abort();
  }
  std::uint32_t number;
  for (std::uint32_t j = 0; j < count; ++j) {
    if (!reader.by_suffix(j, &number) && valid) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> region(data, data + size);  // exactly the region: reads past it are caught
  if (size < static_cast<std::size_t>(KEY_LIST_HEAD_SIZE)) return 0;
  KeyListHead head = decode_key_list_head(region.data());
  if (check_key_list_head(head, static_cast<std::int64_t>(size)) != KeyListProblem::none) return 0;
  KeyListRead read = [&region](std::int64_t at, unsigned char* out, std::size_t n) {
    if (at < 0 || static_cast<std::uint64_t>(at) > region.size() || region.size() - static_cast<std::size_t>(at) < n) {
      std::abort();  // a reader asked for bytes outside the region
    }
    std::memcpy(out, region.data() + at, n);
    return true;
  };
  KeyListReader from_memory(head, region.data());
  KeyListReader through_reads(head, read);
  for (KeyListReader* reader : {&from_memory, &through_reads}) {
    bool valid = true;
    if (!validate_key_list(*reader, [&valid](std::int64_t at, const std::string&) {
          if (at < 0 || at > static_cast<std::int64_t>(4 * std::uint64_t{UINT32_MAX})) std::abort();
          valid = false;
          return true;
        })) {
      std::abort();  // nothing here fails to read
    }
    read_all(*reader, valid);
  }
  return 0;
}
