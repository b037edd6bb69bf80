// Encoding and bounds-checked decoding of the entry table.
#include "dictfile/entry_table.h"

namespace {

std::uint32_t u32_at(const unsigned char* p) { return static_cast<std::uint32_t>(decode_i32le(p)); }

void put_u32(unsigned char* p, std::uint32_t v) { encode_i32le(p, static_cast<std::int32_t>(v)); }

}  // namespace

std::int64_t entry_table_size(const EntryTableHead& head) {
  return ENTRY_TABLE_HEAD_SIZE + std::int64_t{ENTRY_ROW_SIZE} * head.entry_count +
         std::int64_t{PIECE_ROW_SIZE} * head.piece_count + head.text_length;
}

void encode_entry_table_head(unsigned char* out, const EntryTableHead& head) {
  put_u32(out, head.entry_count);
  put_u32(out + 4, head.piece_count);
  put_u32(out + 8, head.text_length);
}

void encode_entry_row(unsigned char* out, const EntryRow& row) {
  put_u32(out, row.text_at);
  put_u32(out + 4, row.text_length);
  put_u32(out + 8, row.article_length);
  put_u32(out + 12, row.piece);
}

void encode_piece_row(unsigned char* out, const PieceRow& row) {
  encode_i32le(out, row.record);
  put_u32(out + 4, row.start);
  put_u32(out + 8, row.entry);
}

EntryTableHead decode_entry_table_head(const unsigned char* in) { return {u32_at(in), u32_at(in + 4), u32_at(in + 8)}; }

EntryRow decode_entry_row(const unsigned char* in) { return {u32_at(in), u32_at(in + 4), u32_at(in + 8), u32_at(in + 12)}; }

PieceRow decode_piece_row(const unsigned char* in) { return {decode_i32le(in), u32_at(in + 4), u32_at(in + 8)}; }

void split_entry_names(std::string_view names, std::string_view* headword, std::vector<std::string_view>* aliases) {
  std::size_t end = names.find(ALIAS_SEPARATOR);
  *headword = names.substr(0, end);
  aliases->clear();
  while (end != std::string_view::npos) {
    std::size_t start = end + 1;
    end = names.find(ALIAS_SEPARATOR, start);
    aliases->push_back(names.substr(start, end == std::string_view::npos ? end : end - start));
  }
}

EntryTableProblem view_entry_table(const FileImage& file, FileRegion region, EntryTableView* table) {
  if (region.offset < DICT_HEADER_SIZE || region.length < 0 || region.offset > file.size ||
      file.size - region.offset < region.length) {
    return EntryTableProblem::outside_file;
  }
  if (region.length < ENTRY_TABLE_HEAD_SIZE) return EntryTableProblem::too_short;
  const unsigned char* base = file.data + region.offset;
  table->head = decode_entry_table_head(base);
  if (entry_table_size(table->head) != region.length) return EntryTableProblem::sizes_disagree;
  table->entries = base + ENTRY_TABLE_HEAD_SIZE;
  table->pieces = table->entries + std::int64_t{ENTRY_ROW_SIZE} * table->head.entry_count;
  table->text = table->pieces + std::int64_t{PIECE_ROW_SIZE} * table->head.piece_count;
  return EntryTableProblem::none;
}

EntryRow entry_row(const EntryTableView& table, std::uint32_t i) {
  return decode_entry_row(table.entries + std::int64_t{ENTRY_ROW_SIZE} * i);
}

PieceRow piece_row(const EntryTableView& table, std::uint32_t i) {
  return decode_piece_row(table.pieces + std::int64_t{PIECE_ROW_SIZE} * i);
}

bool entry_names(const EntryTableView& table, const EntryRow& row, std::string_view* headword,
                 std::vector<std::string_view>* aliases) {
  if (row.text_at > table.head.text_length || table.head.text_length - row.text_at < row.text_length) return false;
  split_entry_names(std::string_view(reinterpret_cast<const char*>(table.text) + row.text_at, row.text_length),
                    headword, aliases);
  return true;
}

std::uint32_t first_piece_of(const EntryTableView& table, std::int32_t record) {
  std::uint32_t lo = 0, hi = table.head.piece_count;
  while (lo < hi) {
    std::uint32_t mid = lo + (hi - lo) / 2;
    if (piece_row(table, mid).record < record) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < table.head.piece_count && piece_row(table, lo).record == record ? lo : table.head.piece_count;
}
