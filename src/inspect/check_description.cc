// Checking the header's description and the entry table.
#include "inspect/check_description.h"

#include <cinttypes>
#include <cstdio>

#include "dictfile/entry_table.h"

namespace {

std::string hex64(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

std::string region_text(int r, const FileRegion& region) {
  return std::string(REGION_NAMES[r]) + " (offset " + std::to_string(region.offset) + ", " +
         std::to_string(region.length) + " bytes)";
}

// The entry table, row by row: every name and piece inside the table, every
// piece inside a record of the article region, pieces in order, and counts
// that agree with the header.
void check_entry_table(const FileImage& file, const HeaderInfo& info, const AddFinding& fault, std::uint64_t* work) {
  const FileRegion& region = info.regions[REGION_ENTRIES];
  EntryTableView table;
  switch (view_entry_table(file, region, &table)) {
    case EntryTableProblem::none:
      break;
    case EntryTableProblem::outside_file:  // reported with the region's extent
      return;
    case EntryTableProblem::too_short:
      fault(true, region.offset, "entry table of " + std::to_string(region.length) + " bytes is shorter than its head");
      return;
    case EntryTableProblem::sizes_disagree:
      fault(true, region.offset,
            "entry table counts (" + std::to_string(table.head.entry_count) + " entries, " +
                std::to_string(table.head.piece_count) + " pieces, " + std::to_string(table.head.text_length) +
                " text bytes) do not add up to its " + std::to_string(region.length) + " bytes");
      return;
  }
  const EntryTableHead& head = table.head;
  if (head.entry_count != info.entry_count) {
    fault(true, region.offset,
          "entry table lists " + std::to_string(head.entry_count) + " entries, the header says " +
              std::to_string(info.entry_count));
  }
  auto row_offset = [&](const unsigned char* row) { return static_cast<std::int64_t>(row - file.data); };
  std::string_view headword;
  std::vector<std::string_view> aliases;
  for (std::uint32_t e = 0; e < head.entry_count; ++e) {
    EntryRow row = entry_row(table, e);
    std::int64_t at = row_offset(table.entries) + std::int64_t{ENTRY_ROW_SIZE} * e;
    if (!entry_names(table, row, &headword, &aliases)) {
      fault(true, at, "entry " + std::to_string(e) + ": its names lie outside the text area");
    }
    if (row.piece >= head.piece_count || piece_row(table, row.piece).entry != e) {
      fault(true, at, "entry " + std::to_string(e) + ": piece " + std::to_string(row.piece) + " does not hold it");
    }
    *work += 1 + aliases.size();
  }
  std::uint64_t records = 0;
  PieceRow before{};
  for (std::uint32_t p = 0; p < head.piece_count; ++p) {
    PieceRow piece = piece_row(table, p);
    std::int64_t at = row_offset(table.pieces) + std::int64_t{PIECE_ROW_SIZE} * p;
    std::string name = "piece " + std::to_string(p);
    ++*work;
    if (p > 0) {
      bool ordered = piece.record != before.record
                         ? piece.record > before.record
                         : (piece.start != before.start ? piece.start > before.start : piece.entry > before.entry);
      if (!ordered) fault(true, at, name + " is out of order");
    }
    if (p == 0 || piece.record != before.record) ++records;
    before = piece;
    if (piece.entry >= head.entry_count) {
      fault(true, at, name + ": entry " + std::to_string(piece.entry) + " does not exist");
      continue;
    }
    const unsigned char* text;
    std::int32_t length;
    if (view_article(file, piece.record, &text, &length) != ArticleProblem::none ||
        !inside_region(info.regions[REGION_ARTICLES], piece.record, ARTICLE_LENGTH_SIZE + std::int64_t{length})) {
      fault(true, at, name + ": " + std::to_string(piece.record) + " is not an article record of the article region");
      continue;
    }
    std::uint32_t article_length = entry_row(table, piece.entry).article_length;
    if (piece.start > static_cast<std::uint32_t>(length) || static_cast<std::uint32_t>(length) - piece.start < article_length) {
      fault(true, at, name + ": entry " + std::to_string(piece.entry) + "'s " + std::to_string(article_length) +
                          " bytes at " + std::to_string(piece.start) + " run past its record's " +
                          std::to_string(length));
    }
  }
  if (records != info.article_count) {
    fault(true, region.offset,
          "entry table names " + std::to_string(records) + " article records, the header says " +
              std::to_string(info.article_count));
  }
}

}  // namespace

bool trusted_description(const FileImage& file, HeaderInfo* info) {
  return file.size >= DICT_HEADER_SIZE && decode_header_info(file.data, info) == HeaderInfoProblem::none;
}

bool region_in_file(const FileImage& file, const FileRegion& region) {
  return region.offset >= DICT_HEADER_SIZE && region.length >= 0 && region.offset <= file.size &&
         file.size - region.offset >= region.length;
}

bool inside_region(const FileRegion& region, std::int64_t offset, std::int64_t length) {
  return offset >= region.offset && length >= 0 && offset - region.offset <= region.length &&
         region.length - (offset - region.offset) >= length;
}

DescriptionVerdict check_description(const FileImage& file, const ReachedTree& reached, const AddFinding& add,
                                     std::uint64_t* work) {
  HeaderInfo info;
  switch (decode_header_info(file.data, &info)) {
    case HeaderInfoProblem::no_description:
      return DescriptionVerdict::none;
    case HeaderInfoProblem::unknown_version:
      add(false, HEADER_EXT_VERSION_AT,
          "header description of version " + std::to_string(info.ext_version) + ", which this lexitab does not read");
      return DescriptionVerdict::unknown_version;
    case HeaderInfoProblem::bad_self_checksum:
      add(true, HEADER_SELF_CHECKSUM_AT,
          "header description: XXH64 of bytes 0-1015 is " + hex64(checksum_of(file.data, HEADER_SELF_CHECKSUM_AT)) +
              ", the header says " + hex64(decode_u64le(file.data + HEADER_SELF_CHECKSUM_AT)) +
              "; nothing else in it is trusted");
      return DescriptionVerdict::faulty;
    case HeaderInfoProblem::none:
      break;
  }
  bool faulty = false;
  AddFinding fault = [&](bool is_fault, std::int64_t offset, std::string what) {
    faulty = faulty || is_fault;
    add(is_fault, offset, std::move(what));
  };
  if ((info.key_forms & ~KEY_FORMS_KNOWN) != 0 || info.key_forms == 0) {
    fault(false, HEADER_KEY_FORMS_AT, "key forms 0x" + hex64(info.key_forms).substr(8) + " name no form this lexitab knows");
  }
  std::int64_t covered = DICT_HEADER_SIZE;
  bool regions_inside = true;
  for (int r = 0; r < REGION_COUNT; ++r) {
    const FileRegion& region = info.regions[r];
    std::int64_t field = HEADER_REGIONS_AT + HEADER_REGION_SIZE * r;
    if (!region_in_file(file, region)) {
      fault(true, field, region_text(r, region) + " is not inside the file (" + std::to_string(file.size) + " bytes) after the header");
      regions_inside = false;
      continue;
    }
    covered = std::max(covered, std::int64_t{region.offset} + region.length);
    std::uint64_t sum = checksum_of(file.data + region.offset, static_cast<std::size_t>(region.length));
    *work += static_cast<std::uint64_t>(region.length) / 64;
    if (sum != info.checksums[r]) {
      fault(true, region.offset,
            region_text(r, region) + ": XXH64 is " + hex64(sum) + ", the header says " + hex64(info.checksums[r]));
    }
  }
  if (regions_inside && covered < file.size) {
    fault(false, covered, std::to_string(file.size - covered) + " bytes after the last region, covered by no checksum");
  }
  if (reached.keys != info.key_count) {
    fault(true, HEADER_KEY_COUNT_AT,
          "the tree holds " + std::to_string(reached.keys) + " keys, the header says " + std::to_string(info.key_count));
  }
  if (reached.records != info.article_count) {
    fault(true, HEADER_ARTICLE_COUNT_AT,
          "keys show " + std::to_string(reached.records) + " article records, the header says " +
              std::to_string(info.article_count));
  }
  if (reached.node_outside >= 0) {
    fault(true, reached.node_outside, "node lies outside the node region the header describes");
  }
  if (reached.article_outside >= 0) {
    fault(true, reached.article_outside, "article record lies outside the article region the header describes");
  }
  check_entry_table(file, info, fault, work);
  return faulty ? DescriptionVerdict::faulty : DescriptionVerdict::sound;
}
