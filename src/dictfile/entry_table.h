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
#include <utility>
#include <vector>

#include "dictfile/entry_rows.h"
#include "dictfile/header_info.h"
#include "dictfile/node_view.h"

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

// Locates the table in `length` bytes held at `bytes` (the region's bytes
// read into memory): too_short, sizes_disagree or none, as above.
EntryTableProblem view_entry_table_bytes(const unsigned char* bytes, std::int64_t length, EntryTableView* table);

// REQUIRES: i < head.entry_count (entry_row) or head.piece_count (piece_row).
EntryRow entry_row(const EntryTableView& table, std::uint32_t i);
PieceRow piece_row(const EntryTableView& table, std::uint32_t i);

// Splits an entry's names (its headword, then for each alias a separator
// and the alias) into the headword and the aliases.
void split_entry_names(std::string_view names, std::string_view* headword, std::vector<std::string_view>* aliases);
// The same, of `length` bytes at `names`.
void split_entry_names(const unsigned char* names, std::size_t length, std::string_view* headword,
                       std::vector<std::string_view>* aliases);

// The rows whose names share bytes with a row's whose names start no later,
// as pairs of that row and the other. lexitab build writes each entry's
// names once, in a stretch of the text area of their own, so a sound table
// has none; with none, the names of all entries add up to at most the text
// area. Rows whose names lie outside the area, or are empty, are left out.
// Holds 4 bytes per row while it sorts them.
std::vector<std::pair<std::uint32_t, std::uint32_t>> rows_sharing_names(const EntryTableView& table);

// The headword and aliases of an entry. Returns false, leaving them
// unspecified, when the row's text does not lie inside the text area.
bool entry_names(const EntryTableView& table, const EntryRow& row, std::string_view* headword,
                 std::vector<std::string_view>* aliases);
