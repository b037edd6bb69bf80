// The lexitab file format: its sizes, field positions and in-memory records.
// Every other part of the project takes the layout from here.
//
// A file is a 1024-byte header, then index nodes and article records
// wherever the offsets point. Integers are little-endian; offsets are
// signed 32-bit absolute byte positions; an article offset of 0 means
// "no article".
#pragma once

#include <cstdint>

#include "dictfile/byte_order.h"

// Header: bytes 10 and 11 hold the version (minor, major), 12..15 the root
// node's offset; the other bytes are not read by the lookup.
constexpr int DICT_HEADER_SIZE = 1024;
constexpr int HEADER_VERSION_MINOR_AT = 10;
constexpr int HEADER_VERSION_MAJOR_AT = 11;
constexpr int HEADER_ROOT_OFFSET_AT = 12;
constexpr int SUPPORTED_VERSION_MAJOR = 1;
constexpr int SUPPORTED_VERSION_MINOR = 0;

// Node head: node_size (u16), article_offset (i32), child_count (u8),
// packed in this order; the child offsets follow at byte 7, unaligned.
constexpr int NODE_HEAD_SIZE = 7;
constexpr int NODE_SIZE_AT = 0;
constexpr int NODE_ARTICLE_OFFSET_AT = 2;
constexpr int NODE_CHILD_COUNT_AT = 6;
constexpr int CHILD_OFFSET_SIZE = 4;
constexpr int MAX_NODE_SIZE = 65535;
constexpr int MAX_CHILD_COUNT = 255;

// Room in the one node record: more than the format can ever ask for.
constexpr int CHILD_SLOT_CAPACITY = 1024;
constexpr int LABEL_AREA_SIZE = 65536;

// Article record: a signed 32-bit length, then that many text bytes.
constexpr int ARTICLE_LENGTH_SIZE = 4;

constexpr std::int32_t MAX_FILE_OFFSET = 2147483647;

struct DictHeader {
  unsigned char raw[DICT_HEADER_SIZE];
  std::uint8_t version_minor;
  std::uint8_t version_major;
  std::int32_t root_offset;
};

struct IndexNode {
  std::uint16_t node_size;
  std::int32_t article_offset;
  std::uint8_t child_count;
  std::int32_t child_offsets[CHILD_SLOT_CAPACITY];
  unsigned char labels[LABEL_AREA_SIZE];
};

struct ArticleRecord {
  std::int32_t article_length;
  unsigned char* text;  // article_length bytes and a NUL after them
};

// Fills the decoded fields of `header` from its raw bytes.
inline void decode_header(DictHeader* header) {
  header->version_minor = header->raw[HEADER_VERSION_MINOR_AT];
  header->version_major = header->raw[HEADER_VERSION_MAJOR_AT];
  header->root_offset = decode_i32le(header->raw + HEADER_ROOT_OFFSET_AT);
}

// Fills node_size, article_offset and child_count from the 7 head bytes.
inline void decode_node_head(const unsigned char* head, IndexNode* node) {
  node->node_size = decode_u16le(head + NODE_SIZE_AT);
  node->article_offset = decode_i32le(head + NODE_ARTICLE_OFFSET_AT);
  node->child_count = head[NODE_CHILD_COUNT_AT];
}

// The encoders beside them, for the builder.

// Writes the lookup's fields of a header: the version this format is (1.0)
// and the root node's offset.
inline void encode_header(unsigned char* raw, std::int32_t root_offset) {
  raw[HEADER_VERSION_MINOR_AT] = SUPPORTED_VERSION_MINOR;
  raw[HEADER_VERSION_MAJOR_AT] = SUPPORTED_VERSION_MAJOR;
  encode_i32le(raw + HEADER_ROOT_OFFSET_AT, root_offset);
}

// The size of a node with `child_count` children whose labels hold
// `label_bytes` bytes in all, their NULs not counted.
inline std::int64_t node_size_for(std::int64_t child_count, std::int64_t label_bytes) {
  return NODE_HEAD_SIZE + (CHILD_OFFSET_SIZE + 1) * child_count + label_bytes;
}

// Writes a node's 7 head bytes; its child offsets and labels follow them.
inline void encode_node_head(unsigned char* head, std::uint16_t node_size, std::int32_t article_offset,
                             std::uint8_t child_count) {
  encode_u16le(head + NODE_SIZE_AT, node_size);
  encode_i32le(head + NODE_ARTICLE_OFFSET_AT, article_offset);
  head[NODE_CHILD_COUNT_AT] = child_count;
}

// Bytes of a node's label area, from its head fields. Negative when
// node_size is too small to hold the head and the child offsets, which
// makes the node malformed.
inline int label_area_length(std::uint16_t node_size, std::uint8_t child_count) {
  return static_cast<int>(node_size) - NODE_HEAD_SIZE -
         CHILD_OFFSET_SIZE * static_cast<int>(child_count);
}
