// Checksum verification of the regions the header describes.
#include <cstdlib>

#include "library/handle.h"

namespace {

constexpr std::size_t VERIFY_CHUNK = 65536;

lexitab_status verify_region(const lexitab* dict, FileRegion region, std::uint64_t expected, int kind,
                             unsigned char* buffer, lexitab_fault* fault) {
  if (region.offset < 0) return fail(fault, LEXITAB_E_NEGATIVE_OFFSET, region.offset, region.offset);
  if (region.length < 0 || region.offset > dict->size || dict->size - region.offset < region.length) {
    return fail(fault, LEXITAB_E_TRUNCATED, region.offset, dict->size);
  }
  RegionChecksum sum;
  checksum_start(&sum);
  std::int64_t done = 0;
  while (done < region.length) {
    std::int64_t left = region.length - done;
    std::size_t n = left < static_cast<std::int64_t>(VERIFY_CHUNK) ? static_cast<std::size_t>(left) : VERIFY_CHUNK;
    lexitab_status status = read_at(dict, region.offset + done, n, buffer, fault);
    if (status != LEXITAB_OK) return status;
    checksum_add(&sum, buffer, n);
    done += static_cast<std::int64_t>(n);
  }
  if (checksum_end(&sum) != expected) return fail(fault, LEXITAB_E_CHECKSUM, region.offset, region.length, kind);
  return LEXITAB_OK;
}

}  // namespace

extern "C" lexitab_status lexitab_verify(const lexitab* dict, lexitab_fault* fault) {
  if (dict == nullptr) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  if (dict->description_status != LEXITAB_OK) {
    return fail(fault, dict->description_status, HEADER_EXT_VERSION_AT, dict->info.ext_version);
  }
  auto* buffer = static_cast<unsigned char*>(std::malloc(VERIFY_CHUNK));
  if (buffer == nullptr) return fail(fault, LEXITAB_E_NOMEM, -1, static_cast<std::int64_t>(VERIFY_CHUNK));
  // lexitab_fault.value2 names the region: 1 nodes, 2 articles, 3 the entry
  // table, 4 the key list (a description of version 3).
  lexitab_status status = LEXITAB_OK;
  for (int r = 0; r < described_regions(dict->info) && status == LEXITAB_OK; ++r) {
    status = verify_region(dict, dict->info.regions[r], dict->info.checksums[r], r + 1, buffer, fault);
  }
  std::free(buffer);
  return status;
}
