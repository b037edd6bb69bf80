// Decoding and encoding the header's description, and the region checksums.
#include "dictfile/header_info.h"

#include <cstring>

// xxHash is used header-only, so every target builds it without a library.
#define XXH_INLINE_ALL
#include <xxhash.h>

static_assert(sizeof(XXH64_state_t) <= sizeof(RegionChecksum::state), "room for an XXH64 state");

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

// Writes `text` NUL-padded into a field of `size` bytes, cut at a UTF-8
// character boundary when it is longer.
void encode_text(unsigned char* field, int size, const char* text) {
  std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(size)) {
    n = static_cast<std::size_t>(size);
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memset(field, 0, static_cast<std::size_t>(size));
  std::memcpy(field, text, n);
}

}  // namespace

HeaderInfoProblem decode_header_info(const unsigned char* header, HeaderInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->ext_version = decode_u16le(header + HEADER_EXT_VERSION_AT);
  if (info->ext_version == 0) return HeaderInfoProblem::no_description;
  if (info->ext_version != HEADER_EXT_VERSION) return HeaderInfoProblem::unknown_version;
  info->key_forms = decode_u32(header + HEADER_KEY_FORMS_AT);
  info->entry_count = decode_u32(header + HEADER_ENTRY_COUNT_AT);
  info->key_count = decode_u32(header + HEADER_KEY_COUNT_AT);
  info->article_count = decode_u32(header + HEADER_ARTICLE_COUNT_AT);
  info->node_region = {decode_i32le(header + HEADER_NODE_REGION_AT), decode_i32le(header + HEADER_NODE_REGION_AT + 4)};
  info->article_region = {decode_i32le(header + HEADER_ARTICLE_REGION_AT),
                          decode_i32le(header + HEADER_ARTICLE_REGION_AT + 4)};
  info->node_checksum = decode_u64le(header + HEADER_NODE_CHECKSUM_AT);
  info->article_checksum = decode_u64le(header + HEADER_ARTICLE_CHECKSUM_AT);
  decode_text(header + HEADER_TOOL_AT, HEADER_TOOL_SIZE, info->tool);
  decode_text(header + HEADER_NAME_AT, HEADER_NAME_SIZE, info->name);
  decode_text(header + HEADER_DESCRIPTION_AT, HEADER_DESCRIPTION_SIZE, info->description);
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
  encode_i32le(header + HEADER_NODE_REGION_AT, info.node_region.offset);
  encode_i32le(header + HEADER_NODE_REGION_AT + 4, info.node_region.length);
  encode_i32le(header + HEADER_ARTICLE_REGION_AT, info.article_region.offset);
  encode_i32le(header + HEADER_ARTICLE_REGION_AT + 4, info.article_region.length);
  encode_u64le(header + HEADER_NODE_CHECKSUM_AT, info.node_checksum);
  encode_u64le(header + HEADER_ARTICLE_CHECKSUM_AT, info.article_checksum);
  encode_text(header + HEADER_TOOL_AT, HEADER_TOOL_SIZE, info.tool);
  encode_text(header + HEADER_NAME_AT, HEADER_NAME_SIZE, info.name);
  encode_text(header + HEADER_DESCRIPTION_AT, HEADER_DESCRIPTION_SIZE, info.description);
  encode_u64le(header + HEADER_SELF_CHECKSUM_AT, checksum_of(header, HEADER_SELF_CHECKSUM_AT));
}

void checksum_start(RegionChecksum* sum) { XXH64_reset(reinterpret_cast<XXH64_state_t*>(sum->state), 0); }

void checksum_add(RegionChecksum* sum, const void* bytes, std::size_t n) {
  XXH64_update(reinterpret_cast<XXH64_state_t*>(sum->state), bytes, n);
}

std::uint64_t checksum_end(const RegionChecksum* sum) {
  return XXH64_digest(reinterpret_cast<const XXH64_state_t*>(sum->state));
}

std::uint64_t checksum_of(const void* bytes, std::size_t n) { return XXH64(bytes, n, 0); }
