// The entry table: a region after the article records, never read by the
// lookup, that lists every entry (a distinct headword of the input, with
// its article) once, with its aliases and where its own article lies, and
// for every article record the entries whose articles it holds. Articles
// are not copied: an entry's article is a stretch of an article record.
//
// Layout, all integers little-endian, offsets from the start of the region:
//   head, 12 bytes:  u32 entry_count, u32 piece_count, u32 text_length
//   entry rows:      entry_count × 16 bytes, in the order the entries were
//                    first read: u32 text_at, u32 text_length (the entry's
//                    names in the text area: its headword, then for each
//                    alias a NUL and the alias), u32 article_length, u32 piece
//                    (a piece that holds this entry's article)
//   pieces:          piece_count × 12 bytes, sorted by record, then start,
//                    then entry: i32 record (an article record's offset),
//                    u32 start (where the entry's article begins in the
//                    record's text), u32 entry (a row index)
//   text area:       text_length bytes
// The region's length is exactly 12 + 16 × entry_count + 12 × piece_count
// + text_length.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dictfile/header_info.h"
#include "dictfile/node_view.h"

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
std::int64_t entry_table_size(const EntryTableHead& head);

// REQUIRES: `out` has room for one head or row.
void encode_entry_table_head(unsigned char* out, const EntryTableHead& head);
void encode_entry_row(unsigned char* out, const EntryRow& row);
void encode_piece_row(unsigned char* out, const PieceRow& row);

// REQUIRES: `in` holds a whole head or row.
EntryTableHead decode_entry_table_head(const unsigned char* in);
EntryRow decode_entry_row(const unsigned char* in);
PieceRow decode_piece_row(const unsigned char* in);

// Splits an entry's names (its headword, then a NUL and an alias for each
// alias) into the headword and the aliases.
void split_entry_names(std::string_view names, std::string_view* headword, std::vector<std::string_view>* aliases);

// A table located in a file image; rows are decoded on demand.
struct EntryTableView {
  EntryTableHead head;
  const unsigned char* entries;
  const unsigned char* pieces;
  const unsigned char* text;
};

enum class EntryTableProblem {
  none,
  outside_file,    // the region is not inside the file, or overlaps the header
  too_short,       // shorter than the head
  sizes_disagree,  // the counts do not add up to the region's length
};

// Locates the table in `region` of `file`. On success every row and the
// whole text area lie inside the region; the rows' own fields are not
// checked here.
EntryTableProblem view_entry_table(const FileImage& file, FileRegion region, EntryTableView* table);

// REQUIRES: i < head.entry_count (entry_row) or head.piece_count (piece_row).
EntryRow entry_row(const EntryTableView& table, std::uint32_t i);
PieceRow piece_row(const EntryTableView& table, std::uint32_t i);

// The headword and aliases of an entry. Returns false, leaving them
// unspecified, when the row's text does not lie inside the text area.
bool entry_names(const EntryTableView& table, const EntryRow& row, std::string_view* headword,
                 std::vector<std::string_view>* aliases);

// The index of the first piece of article record `record`, found by binary
// search; piece_count when no piece names it (or the pieces are unsorted
// there).
std::uint32_t first_piece_of(const EntryTableView& table, std::int32_t record);
