// Encoding and bounds-checked decoding of the entry table.
#include "dictfile/entry_table.h"

#include <algorithm>

EntryTableProblem view_entry_table(const FileImage& file, FileRegion region, EntryTableView* table) {
  if (!region_in_file(file.size, region)) return EntryTableProblem::outside_file;
  return view_entry_table_bytes(file.data + region.offset, region.length, table);
}

EntryTableProblem view_entry_table_bytes(const unsigned char* base, std::int64_t length, EntryTableView* table) {
  if (length < ENTRY_TABLE_HEAD_SIZE) return EntryTableProblem::too_short;
  table->head = decode_entry_table_head(base);
  if (entry_table_size(table->head) != length) return EntryTableProblem::sizes_disagree;
  table->entries = base + entry_rows_at();
  table->pieces = base + piece_rows_at(table->head);
  table->text = base + entry_text_at(table->head);
  return EntryTableProblem::none;
}

EntryRow entry_row(const EntryTableView& table, std::uint32_t i) {
  return decode_entry_row(table.entries + std::int64_t{ENTRY_ROW_SIZE} * i);
}

PieceRow piece_row(const EntryTableView& table, std::uint32_t i) {
  return decode_piece_row(table.pieces + std::int64_t{PIECE_ROW_SIZE} * i);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> rows_sharing_names(const EntryTableView& table) {
  std::vector<std::uint32_t> rows;
  for (std::uint32_t e = 0; e < table.head.entry_count; ++e) {
    EntryRow row = entry_row(table, e);
    if (row.text_length > 0 && entry_names_inside(row, table.head.text_length)) rows.push_back(e);
  }
  std::sort(rows.begin(), rows.end(), [&table](std::uint32_t a, std::uint32_t b) {
    std::uint32_t at_a = entry_row(table, a).text_at, at_b = entry_row(table, b).text_at;
    return at_a != at_b ? at_a < at_b : a < b;
  });
  std::vector<std::pair<std::uint32_t, std::uint32_t>> shared;
  std::uint64_t reach = 0;  // where the names seen so far end at the farthest
  std::uint32_t farthest = 0;
  for (std::uint32_t e : rows) {
    EntryRow row = entry_row(table, e);
    if (row.text_at < reach) shared.emplace_back(e, farthest);
    if (std::uint64_t{row.text_at} + row.text_length > reach) {
      reach = std::uint64_t{row.text_at} + row.text_length;
      farthest = e;
    }
  }
  return shared;
}

bool entry_names(const EntryTableView& table, const EntryRow& row, std::string_view* headword,
                 std::vector<std::string_view>* aliases) {
  if (!entry_names_inside(row, table.head.text_length)) return false;
  split_entry_names(table.text + row.text_at, row.text_length, headword, aliases);
  return true;
}

void split_entry_names(const unsigned char* bytes, std::size_t length, std::string_view* headword,
                       std::vector<std::string_view>* aliases) {
  split_entry_names(std::string_view(reinterpret_cast<const char*>(bytes), length), headword, aliases);
}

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
