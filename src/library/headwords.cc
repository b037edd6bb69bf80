// The entries behind an article record, from the entry table: its pieces
// are sorted by record, so a binary search by the record's offset finds
// them, and each names its entry's row.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dictfile/entry_rows.h"
#include "library/handle.h"
#include "library/walk.h"

namespace {

struct Table {
  const lexitab* dict;
  std::int64_t at;  // where the table starts in the file
  EntryTableHead head;
};

lexitab_status damaged(lexitab_fault* fault, std::int64_t at) { return fail(fault, LEXITAB_E_ENTRY_TABLE, at); }

// Finds the table the description names and reads its head.
lexitab_status locate_table(const lexitab* dict, Table* table, lexitab_fault* fault) {
  if (dict->description_status != LEXITAB_OK) {
    return fail(fault, dict->description_status, HEADER_EXT_VERSION_AT, dict->info.ext_version);
  }
  const FileRegion& region = dict->info.regions[REGION_ENTRIES];
  if (dict->block_records != nullptr) {  // read and checked when the handle was opened
    *table = {dict, region.offset, dict->entry_head};
    return LEXITAB_OK;
  }
  if (!region_in_file(dict->size, region) || region.length < ENTRY_TABLE_HEAD_SIZE) return damaged(fault, region.offset);
  unsigned char head[ENTRY_TABLE_HEAD_SIZE];
  lexitab_status status = read_at(dict, region.offset, sizeof head, head, fault);
  if (status != LEXITAB_OK) return status;
  *table = {dict, region.offset, decode_entry_table_head(head)};
  if (entry_table_size(table->head) != region.length) return damaged(fault, region.offset);
  return LEXITAB_OK;
}

std::int64_t piece_at(const Table& table, std::uint32_t i) {
  return table.at + piece_rows_at(table.head) + std::int64_t{PIECE_ROW_SIZE} * i;
}

lexitab_status read_piece(const Table& table, std::uint32_t i, PieceRow* piece, lexitab_fault* fault) {
  unsigned char bytes[PIECE_ROW_SIZE];
  lexitab_status status = read_at(table.dict, piece_at(table, i), sizeof bytes, bytes, fault);
  if (status == LEXITAB_OK) *piece = decode_piece_row(bytes);
  return status;
}

// Reads the block of the piece list that starts at row `at` into `block`
// (room for PIECE_BLOCK rows); *rows is how many it holds.
lexitab_status read_block(const Table& table, std::uint32_t at, unsigned char* block, std::uint32_t* rows,
                          lexitab_fault* fault) {
  *rows = std::min(PIECE_BLOCK, table.head.piece_count - at);
  return read_at(table.dict, piece_at(table, at), std::size_t{*rows} * PIECE_ROW_SIZE, block, fault);
}

// The row that starts the block in which the first piece whose record is
// not below `record` lies (or which that piece follows). From the handle's
// index when it has one: the last block whose first piece is below the
// record. Otherwise narrowed by single rows until a block is left. Records
// are spread over the article region about evenly, so each probe goes where
// the record's offset says it lies between the records known around it; a
// probe that does not halve the rows left is followed by one in the middle,
// so that the search stays within twice a binary search's probes.
lexitab_status block_of_record(const Table& table, std::int32_t record, std::uint32_t* start, lexitab_fault* fault) {
  if (table.dict->block_records != nullptr) {
    const std::int32_t* first = table.dict->block_records;
    const auto next =
        static_cast<std::uint32_t>(std::lower_bound(first, first + table.dict->block_count, record) - first);
    *start = next == 0 ? 0 : (next - 1) * PIECE_BLOCK;
    return LEXITAB_OK;
  }
  std::uint32_t lo = 0, hi = table.head.piece_count;
  const FileRegion& articles = table.dict->info.regions[REGION_ARTICLES];
  std::int64_t below = articles.offset, above = std::int64_t{articles.offset} + articles.length;  // around [lo, hi)
  bool bisect = false;
  while (hi - lo > PIECE_BLOCK) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    if (!bisect && above > below && record > below && record < above) {
      mid = lo + static_cast<std::uint32_t>(static_cast<double>(record - below) / static_cast<double>(above - below) *
                                            (hi - lo));
      if (mid >= hi) mid = hi - 1;
    }
    std::uint32_t before = hi - lo;
    PieceRow piece;
    lexitab_status status = read_piece(table, mid, &piece, fault);
    if (status != LEXITAB_OK) return status;
    if (piece.record < record) {
      lo = mid + 1;
      below = piece.record;
    } else {
      hi = mid;
      above = piece.record;
    }
    bisect = !bisect && hi - lo > before / 2;
  }
  *start = lo;
  return LEXITAB_OK;
}

// The first piece whose record is not below `record`, read with its block.
lexitab_status first_piece(const Table& table, std::int32_t record, unsigned char* block, std::uint32_t* index,
                           std::uint32_t* block_start, std::uint32_t* block_rows, lexitab_fault* fault) {
  std::uint32_t lo = 0;
  lexitab_status status = block_of_record(table, record, &lo, fault);
  if (status != LEXITAB_OK) return status;
  std::uint32_t rows = 0;
  status = read_block(table, lo, block, &rows, fault);
  if (status != LEXITAB_OK) return status;
  std::uint32_t i = 0;
  while (i < rows && decode_piece_row(block + std::size_t{PIECE_ROW_SIZE} * i).record < record) ++i;
  *index = lo + i;
  *block_start = lo;
  *block_rows = rows;
  return LEXITAB_OK;
}

// Gives one piece's entry to the callback, with its names read into *names
// (grown from malloc as needed) when `with_names`.
lexitab_status give_entry(const Table& table, const PieceRow& piece, std::uint32_t index, std::int32_t record_length,
                          bool with_names, unsigned char** names, std::size_t* capacity,
                          lexitab_headword_callback callback, void* context, bool* stop, lexitab_fault* fault) {
  const std::int64_t row_field = piece_at(table, index);
  if (piece.entry >= table.head.entry_count) return damaged(fault, row_field);
  unsigned char bytes[ENTRY_ROW_SIZE];
  std::int64_t row_at = table.at + entry_rows_at() + std::int64_t{ENTRY_ROW_SIZE} * piece.entry;
  lexitab_status status = read_at(table.dict, row_at, sizeof bytes, bytes, fault);
  if (status != LEXITAB_OK) return status;
  EntryRow row = decode_entry_row(bytes);
  if (!entry_names_inside(row, table.head.text_length)) return damaged(fault, row_at);
  if (!piece_inside_record(piece.start, row.article_length, record_length)) return damaged(fault, row_field);
  lexitab_headword headword;
  std::memset(&headword, 0, sizeof headword);
  headword.names_offset = table.at + entry_text_at(table.head) + row.text_at;
  headword.names_length = row.text_length;
  if (with_names) {
    if (row.text_length > *capacity || *names == nullptr) {
      void* grown = std::realloc(*names, row.text_length > 0 ? row.text_length : 1);
      if (grown == nullptr) return fail(fault, LEXITAB_E_NOMEM, row_at, row.text_length);
      *names = static_cast<unsigned char*>(grown);
      *capacity = row.text_length;
    }
    status = read_at(table.dict, headword.names_offset, row.text_length, *names, fault);
    if (status != LEXITAB_OK) return status;
    headword.names = *names;
    headword.headword = *names;
    const void* separator = std::memchr(*names, ALIAS_SEPARATOR, row.text_length);
    headword.headword_length =
        separator != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(separator) - *names)
                             : row.text_length;
  }
  headword.entry = piece.entry;
  headword.article_offset = piece.record;
  headword.text_offset = std::int64_t{piece.record} + ARTICLE_LENGTH_SIZE + piece.start;
  headword.text_length = row.article_length;
  *stop = callback(context, &headword) != 0;
  return LEXITAB_OK;
}

}  // namespace

void index_entry_pieces(lexitab* dict) {
  Table table{};
  if (locate_table(dict, &table, nullptr) != LEXITAB_OK || table.head.piece_count == 0) return;
  // Blocks read at once: 63 KiB.
  constexpr std::uint32_t BLOCKS_PER_READ = 21;
  const std::uint32_t count = (table.head.piece_count + PIECE_BLOCK - 1) / PIECE_BLOCK;
  auto* records = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t) * count));
  auto* chunk = static_cast<unsigned char*>(std::malloc(std::size_t{BLOCKS_PER_READ} * PIECE_BLOCK * PIECE_ROW_SIZE));
  bool sound = records != nullptr && chunk != nullptr;
  for (std::uint32_t b = 0; sound && b < count; b += BLOCKS_PER_READ) {
    const std::uint32_t at = b * PIECE_BLOCK;
    const std::uint32_t rows = std::min(BLOCKS_PER_READ * PIECE_BLOCK, table.head.piece_count - at);
    sound = read_at(dict, piece_at(table, at), std::size_t{rows} * PIECE_ROW_SIZE, chunk, nullptr) == LEXITAB_OK;
    for (std::uint32_t i = 0; sound && i < rows; i += PIECE_BLOCK) {
      const std::int32_t first = decode_piece_row(chunk + std::size_t{i} * PIECE_ROW_SIZE).record;
      const std::uint32_t k = b + i / PIECE_BLOCK;
      sound = k == 0 || records[k - 1] <= first;
      records[k] = first;
    }
  }
  std::free(chunk);
  if (!sound) {
    std::free(records);
    return;
  }
  dict->block_records = records;
  dict->block_count = count;
  dict->entry_head = table.head;
}

namespace {

// The entries of the record at article_offset, for lexitab_headwords and
// lexitab_record_entries.
lexitab_status record_entries(const lexitab* dict, std::int32_t article_offset, bool with_names,
                              lexitab_headword_callback callback, void* context, lexitab_fault* fault) {
  if (dict == nullptr || callback == nullptr || article_offset == 0) return fail(fault, LEXITAB_E_ARGUMENT, -1);
  Table table{};
  lexitab_status status = locate_table(dict, &table, fault);
  if (status != LEXITAB_OK) return status;
  std::int32_t record_length = 0;
  status = article_record_length(dict, article_offset, &record_length, fault);
  if (status != LEXITAB_OK) return status;

  unsigned char block[PIECE_BLOCK * PIECE_ROW_SIZE];
  std::uint32_t index = 0, block_start = 0, block_rows = 0;
  status = first_piece(table, article_offset, block, &index, &block_start, &block_rows, fault);
  if (status != LEXITAB_OK) return status;
  unsigned char* names = nullptr;
  std::size_t capacity = 0;
  std::uint32_t given = 0;
  bool stop = false;
  for (; index < table.head.piece_count && !stop; ++index) {
    if (index >= block_start + block_rows) {  // the record's pieces go on past the block
      block_start = index;
      status = read_block(table, index, block, &block_rows, fault);
      if (status != LEXITAB_OK) break;
    }
    PieceRow piece = decode_piece_row(block + std::size_t{PIECE_ROW_SIZE} * (index - block_start));
    if (piece.record != article_offset) break;
    status = give_entry(table, piece, index, record_length, with_names, &names, &capacity, callback, context, &stop,
                        fault);
    if (status != LEXITAB_OK) break;
    ++given;
  }
  std::free(names);
  if (status != LEXITAB_OK) return status;
  if (stop) return LEXITAB_STOPPED;
  return given > 0 ? LEXITAB_OK : LEXITAB_NOT_FOUND;
}

}  // namespace

extern "C" lexitab_status lexitab_headwords(const lexitab* dict, std::int32_t article_offset,
                                            lexitab_headword_callback callback, void* context, lexitab_fault* fault) {
  return record_entries(dict, article_offset, true, callback, context, fault);
}

extern "C" lexitab_status lexitab_record_entries(const lexitab* dict, std::int32_t article_offset,
                                                 lexitab_headword_callback callback, void* context,
                                                 lexitab_fault* fault) {
  return record_entries(dict, article_offset, false, callback, context, fault);
}
