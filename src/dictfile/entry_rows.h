// The entry table's head and rows decoded from, and encoded into, their
// bytes. Only the standard C library is used here, so that readers built
// without the C++ runtime share these with the tools (entry_table.h says
// what the table holds).
#pragma once

#include <cstdint>

#include "dictfile/byte_order.h"

constexpr int ENTRY_TABLE_HEAD_SIZE = 12;
constexpr int ENTRY_ROW_SIZE = 16;
constexpr int PIECE_ROW_SIZE = 12;
constexpr char ALIAS_SEPARATOR = '\0';  // between the names in an entry's text

struct EntryTableHead {
  std::uint32_t entry_count;
  std::uint32_t piece_count;
  std::uint32_t text_length;
};

struct EntryRow {
  std::uint32_t text_at;
  std::uint32_t text_length;
  std::uint32_t article_length;
  std::uint32_t piece;
};

struct PieceRow {
  std::int32_t record;
  std::uint32_t start;
  std::uint32_t entry;
};

// Bytes of a table with these counts.
inline std::int64_t entry_table_size(const EntryTableHead& head) {
  return ENTRY_TABLE_HEAD_SIZE + std::int64_t{ENTRY_ROW_SIZE} * head.entry_count +
         std::int64_t{PIECE_ROW_SIZE} * head.piece_count + head.text_length;
}

// Where the rows and the text area begin, counted from the table's start.
inline std::int64_t entry_rows_at() { return ENTRY_TABLE_HEAD_SIZE; }
inline std::int64_t piece_rows_at(const EntryTableHead& head) {
  return entry_rows_at() + std::int64_t{ENTRY_ROW_SIZE} * head.entry_count;
}
inline std::int64_t entry_text_at(const EntryTableHead& head) {
  return piece_rows_at(head) + std::int64_t{PIECE_ROW_SIZE} * head.piece_count;
}

inline std::uint32_t decode_u32le(const unsigned char* p) { return static_cast<std::uint32_t>(decode_i32le(p)); }

// REQUIRES: `in` holds one head or row.
inline EntryTableHead decode_entry_table_head(const unsigned char* in) {
  return {decode_u32le(in), decode_u32le(in + 4), decode_u32le(in + 8)};
}
inline EntryRow decode_entry_row(const unsigned char* in) {
  return {decode_u32le(in), decode_u32le(in + 4), decode_u32le(in + 8), decode_u32le(in + 12)};
}
inline PieceRow decode_piece_row(const unsigned char* in) {
  return {decode_i32le(in), decode_u32le(in + 4), decode_u32le(in + 8)};
}

inline void encode_u32le(unsigned char* out, std::uint32_t v) { encode_i32le(out, static_cast<std::int32_t>(v)); }

// REQUIRES: `out` has room for one head or row.
inline void encode_entry_table_head(unsigned char* out, const EntryTableHead& head) {
  encode_u32le(out, head.entry_count);
  encode_u32le(out + 4, head.piece_count);
  encode_u32le(out + 8, head.text_length);
}
inline void encode_entry_row(unsigned char* out, const EntryRow& row) {
  encode_u32le(out, row.text_at);
  encode_u32le(out + 4, row.text_length);
  encode_u32le(out + 8, row.article_length);
  encode_u32le(out + 12, row.piece);
}
inline void encode_piece_row(unsigned char* out, const PieceRow& row) {
  encode_i32le(out, row.record);
  encode_u32le(out + 4, row.start);
  encode_u32le(out + 8, row.entry);
}

// Whether an entry's names [text_at, text_at + text_length) lie inside a
// text area of `area_length` bytes.
inline bool entry_names_inside(const EntryRow& row, std::uint32_t area_length) {
  return row.text_at <= area_length && area_length - row.text_at >= row.text_length;
}

// Whether an entry's article of `article_length` bytes, starting `start`
// bytes into a record's text of `record_length` bytes, lies inside it.
inline bool piece_inside_record(std::uint32_t start, std::uint32_t article_length, std::int32_t record_length) {
  return record_length >= 0 && start <= static_cast<std::uint32_t>(record_length) &&
         static_cast<std::uint32_t>(record_length) - start >= article_length;
}
