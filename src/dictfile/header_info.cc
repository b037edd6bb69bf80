// Decoding and encoding the header's description, and the region checksums.
#include "dictfile/header_info.h"

#include <cstring>

// xxHash is used header-only, so every target builds it without a library.
#define XXH_INLINE_ALL
#include <xxhash.h>

static_assert(sizeof(XXH64_state_t) <= sizeof(RegionChecksum::state), "room for an XXH64 state");
static_assert(HEADER_REGIONS_AT + REGION_COUNT * HEADER_REGION_SIZE == HEADER_CHECKSUMS_AT, "fields follow each other");
static_assert(HEADER_CHECKSUMS_AT + REGION_COUNT * HEADER_CHECKSUM_SIZE == HEADER_TOOL_AT, "fields follow each other");
static_assert(HEADER_TOOL_AT + HEADER_TOOL_SIZE == HEADER_NAME_AT, "fields follow each other");
static_assert(HEADER_NAME_AT + HEADER_NAME_SIZE == HEADER_DESCRIPTION_AT, "fields follow each other");
static_assert(HEADER_DESCRIPTION_AT + HEADER_DESCRIPTION_SIZE == HEADER_LANGUAGE_AT, "fields follow each other");
static_assert(HEADER_LANGUAGE_AT + HEADER_LANGUAGE_SIZE == HEADER_INFLECTED_COUNT_AT, "fields follow each other");
static_assert(HEADER_INFLECTED_COUNT_AT + 4 == HEADER_SELF_CHECKSUM_AT, "fields follow each other");
static_assert(HEADER_DESCRIPTION_AT + HEADER_V1_DESCRIPTION_SIZE == HEADER_SELF_CHECKSUM_AT, "version 1's description");
static_assert(HEADER_SELF_CHECKSUM_AT + 8 == DICT_HEADER_SIZE, "the self-checksum ends the header");
static_assert(HEADER_DESCRIPTION_AT + HEADER_V3_DESCRIPTION_SIZE == HEADER_KEY_LIST_AT, "version 3's description");
static_assert(HEADER_KEY_LIST_AT + HEADER_REGION_SIZE == HEADER_KEY_LIST_CHECKSUM_AT, "fields follow each other");
static_assert(HEADER_KEY_LIST_CHECKSUM_AT + HEADER_CHECKSUM_SIZE == HEADER_LANGUAGE_AT, "fields follow each other");

namespace {

std::uint32_t decode_u32(const unsigned char* p) { return static_cast<std::uint32_t>(decode_i32le(p)); }

void encode_u32(unsigned char* p, std::uint32_t v) { encode_i32le(p, static_cast<std::int32_t>(v)); }

// Copies a NUL-padded text field out, always NUL-terminated.
void decode_text(const unsigned char* field, int size, char* out) {
  int n = 0;
  while (n < size && field[n] != 0) ++n;
  std::memcpy(out, field, static_cast<std::size_t>(n));
  out[n] = 0;
}

// Bytes of `text` that fit in `size`, cut at a UTF-8 character boundary.
std::size_t fitting_length(const char* text, int size) {
  std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(size)) {
    n = static_cast<std::size_t>(size);
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  return n;
}

// Writes `text` NUL-padded into a field of `size` bytes.
void encode_text(unsigned char* field, int size, const char* text) {
  std::memset(field, 0, static_cast<std::size_t>(size));
  std::memcpy(field, text, fitting_length(text, size));
}

int checksum_at(int region) {
  return region == REGION_KEY_LIST ? HEADER_KEY_LIST_CHECKSUM_AT : HEADER_CHECKSUMS_AT + HEADER_CHECKSUM_SIZE * region;
}

}  // namespace

HeaderInfoProblem decode_header_info(const unsigned char* header, HeaderInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->ext_version = decode_u16le(header + HEADER_EXT_VERSION_AT);
  if (info->ext_version == 0) return HeaderInfoProblem::no_description;
  if (info->ext_version < 1 || info->ext_version > HEADER_EXT_VERSION_KEY_LIST) return HeaderInfoProblem::unknown_version;
  info->key_forms = decode_u32(header + HEADER_KEY_FORMS_AT);
  info->entry_count = decode_u32(header + HEADER_ENTRY_COUNT_AT);
  info->key_count = decode_u32(header + HEADER_KEY_COUNT_AT);
  info->article_count = decode_u32(header + HEADER_ARTICLE_COUNT_AT);
  for (int r = 0; r < described_regions(*info); ++r) {
    const unsigned char* extent = header + header_region_at(r);
    info->regions[r] = {decode_i32le(extent), decode_i32le(extent + 4)};
    info->checksums[r] = decode_u64le(header + checksum_at(r));
  }
  decode_text(header + HEADER_TOOL_AT, HEADER_TOOL_SIZE, info->tool);
  decode_text(header + HEADER_NAME_AT, HEADER_NAME_SIZE, info->name);
  decode_text(header + HEADER_DESCRIPTION_AT, header_description_size(info->ext_version), info->description);
  if (info->ext_version >= 2) {
    decode_text(header + HEADER_LANGUAGE_AT, HEADER_LANGUAGE_SIZE, info->language);
    info->inflected_count = decode_u32(header + HEADER_INFLECTED_COUNT_AT);
  }
  if (decode_u64le(header + HEADER_SELF_CHECKSUM_AT) != checksum_of(header, HEADER_SELF_CHECKSUM_AT)) {
    return HeaderInfoProblem::bad_self_checksum;
  }
  return HeaderInfoProblem::none;
}

void encode_header_info(unsigned char* header, const HeaderInfo& info) {
  std::memcpy(header + HEADER_MAGIC_AT, HEADER_MAGIC, HEADER_MAGIC_SIZE);
  encode_u16le(header + HEADER_EXT_VERSION_AT, info.ext_version);
  encode_u32(header + HEADER_KEY_FORMS_AT, info.key_forms);
  encode_u32(header + HEADER_ENTRY_COUNT_AT, info.entry_count);
  encode_u32(header + HEADER_KEY_COUNT_AT, info.key_count);
  encode_u32(header + HEADER_ARTICLE_COUNT_AT, info.article_count);
  for (int r = 0; r < described_regions(info); ++r) {
    unsigned char* at = header + header_region_at(r);
    encode_i32le(at, info.regions[r].offset);
    encode_i32le(at + 4, info.regions[r].length);
    encode_u64le(header + checksum_at(r), info.checksums[r]);
  }
  encode_text(header + HEADER_TOOL_AT, HEADER_TOOL_SIZE, info.tool);
  encode_text(header + HEADER_NAME_AT, HEADER_NAME_SIZE, info.name);
  encode_text(header + HEADER_DESCRIPTION_AT, header_description_size(info.ext_version), info.description);
  if (info.ext_version >= 2) {
    encode_text(header + HEADER_LANGUAGE_AT, HEADER_LANGUAGE_SIZE, info.language);
    encode_u32(header + HEADER_INFLECTED_COUNT_AT, info.inflected_count);
  }
  encode_u64le(header + HEADER_SELF_CHECKSUM_AT, checksum_of(header, HEADER_SELF_CHECKSUM_AT));
}

void set_header_text(char* field, int size, const char* text) {
  std::size_t n = fitting_length(text, size);
  std::memcpy(field, text, n);
  field[n] = 0;
}

void checksum_start(RegionChecksum* sum) { XXH64_reset(reinterpret_cast<XXH64_state_t*>(sum->state), 0); }

void checksum_add(RegionChecksum* sum, const void* bytes, std::size_t n) {
  XXH64_update(reinterpret_cast<XXH64_state_t*>(sum->state), bytes, n);
}

std::uint64_t checksum_end(const RegionChecksum* sum) {
  return XXH64_digest(reinterpret_cast<const XXH64_state_t*>(sum->state));
}

std::uint64_t checksum_of(const void* bytes, std::size_t n) { return XXH64(bytes, n, 0); }
