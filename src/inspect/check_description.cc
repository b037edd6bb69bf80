// Checking the header's description and the entry table.
#include "inspect/check_description.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "dictfile/key_list.h"
#include "inspect/check.h"
#include "inspect/range_reader.h"
#include "keys/language_tag.h"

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

// The entry table, row by row: every name and piece inside the table, no
// two entries' names sharing bytes, every piece inside a record of the
// article region, pieces in order, and counts that agree with the header.
void check_entry_table(const lexitab* dict, std::int64_t file_size, const HeaderInfo& info,
                       const ArticleLengths& lengths, const AddFinding& fault, std::uint64_t* work,
                       ReadFailure* failure) {
  const FileRegion& region = info.regions[REGION_ENTRIES];
  EntryTableView table;
  std::vector<unsigned char> bytes;
  switch (load_entry_table(dict, file_size, region, &bytes, &table, failure)) {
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
  const std::int64_t rows_at = region.offset + entry_rows_at();
  const std::int64_t pieces_at = region.offset + piece_rows_at(head);
  std::string_view headword;
  std::vector<std::string_view> aliases;
  for (std::uint32_t e = 0; e < head.entry_count; ++e) {
    EntryRow row = entry_row(table, e);
    std::int64_t at = rows_at + std::int64_t{ENTRY_ROW_SIZE} * e;
    if (!entry_names(table, row, &headword, &aliases)) {
      fault(true, at, "entry " + std::to_string(e) + ": its names lie outside the text area");
    }
    if (row.piece >= head.piece_count || piece_row(table, row.piece).entry != e) {
      fault(true, at, "entry " + std::to_string(e) + ": piece " + std::to_string(row.piece) + " does not hold it");
    }
    *work += 1 + aliases.size();
  }
  for (const auto& [e, other] : rows_sharing_names(table)) {
    fault(true, rows_at + std::int64_t{ENTRY_ROW_SIZE} * e,
          "entry " + std::to_string(e) + ": its names share bytes with entry " + std::to_string(other) + "'s");
  }
  *work += head.entry_count;
  std::uint64_t records = 0;
  PieceRow before{};
  for (std::uint32_t p = 0; p < head.piece_count; ++p) {
    PieceRow piece = piece_row(table, p);
    std::int64_t at = pieces_at + std::int64_t{PIECE_ROW_SIZE} * p;
    auto name = [p] { return "piece " + std::to_string(p); };
    ++*work;
    if (p > 0) {
      bool ordered = piece.record != before.record
                         ? piece.record > before.record
                         : (piece.start != before.start ? piece.start > before.start : piece.entry > before.entry);
      if (!ordered) fault(true, at, name() + " is out of order");
    }
    if (p == 0 || piece.record != before.record) ++records;
    before = piece;
    if (piece.entry >= head.entry_count) {
      fault(true, at, name() + ": entry " + std::to_string(piece.entry) + " does not exist");
      continue;
    }
    ArticleProblem problem = ArticleProblem::offset_negative;
    std::int32_t length = 0;
    if (piece.record != 0 && !lengths.find(piece.record, &problem, &length, failure)) return;
    if (problem != ArticleProblem::none ||
        !inside_region(info.regions[REGION_ARTICLES], piece.record, ARTICLE_LENGTH_SIZE + std::int64_t{length})) {
      fault(true, at, name() + ": " + std::to_string(piece.record) + " is not an article record of the article region");
      continue;
    }
    std::uint32_t article_length = entry_row(table, piece.entry).article_length;
    if (!piece_inside_record(piece.start, article_length, length)) {
      fault(true, at, name() + ": entry " + std::to_string(piece.entry) + "'s " + std::to_string(article_length) +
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

// A soundex code as dictd writes it: "R163"; "none" for 0.
std::string soundex_text(std::uint32_t code) {
  if (code == 0) return "none";
  std::string text(1, static_cast<char>(code >> 24));
  for (int shift = 16; shift >= 0; shift -= 8) text += static_cast<char>('0' + ((code >> shift) & 0xFF) % 10);
  return text;
}

// The key list, when the description names one: its head and arrays inside
// it, its starts in order and within the key bytes, its order by reversed
// bytes a permutation in that order, and each key, record and soundex code
// those of the tree's key of that number (the keys in byte order, as a
// cursor gives them).
void check_key_list(const lexitab* dict, std::int64_t file_size, const HeaderInfo& info, const AddFinding& fault,
                    std::uint64_t* work, ReadFailure* failure) {
  if (described_regions(info) <= REGION_KEY_LIST) return;
  const FileRegion& region = info.regions[REGION_KEY_LIST];
  if (!region_in_file(file_size, region)) return;  // reported with the region's extent
  std::vector<unsigned char> bytes(static_cast<std::size_t>(region.length));
  lexitab_fault read_fault;
  if (lexitab_read_bytes(dict, region.offset, bytes.data(), bytes.size(), &read_fault) != LEXITAB_OK) {
    failure->set(read_fault);
    return;
  }
  if (region.length < KEY_LIST_HEAD_SIZE) {
    fault(true, region.offset, "key list of " + std::to_string(region.length) + " bytes is shorter than its head");
    return;
  }
  const KeyListHead head = decode_key_list_head(bytes.data());
  if (check_key_list_head(head, region.length) != KeyListProblem::none) {
    fault(true, region.offset, "key list of " + std::to_string(head.key_count) + " keys and " +
                                   std::to_string(head.key_bytes) + " key bytes: an array lies outside its " +
                                   std::to_string(region.length) + " bytes");
    return;
  }
  if (head.key_count != info.key_count) {
    fault(true, region.offset, "key list holds " + std::to_string(head.key_count) + " keys, the header says " +
                                   std::to_string(info.key_count));
  }
  *work += head.key_count + static_cast<std::uint64_t>(region.length) / 64;
  auto at = [&region](std::uint32_t array_at, std::uint64_t i) { return region.offset + array_at + 4 * static_cast<std::int64_t>(i); };
  KeyListReader keys(head, bytes.data());
  bool structure_sound = true;
  validate_key_list(keys, [&](std::int64_t offset, std::string what) {
    fault(true, region.offset + offset, "key list: " + what);
    structure_sound = false;
    return true;
  });
  if (!structure_sound) return;  // its keys cannot be read
  KeyListRow row;
  std::vector<bool> placed(head.key_count);
  std::string before;
  for (std::uint32_t j = 0; j < head.key_count; ++j) {
    std::uint32_t k = 0;
    keys.by_suffix(j, &k);
    if (placed[k]) {
      fault(true, at(head.by_suffix_at, j), "key list: suffix place " + std::to_string(j) + " names key " + std::to_string(k) + " again");
    }
    placed[k] = true;
    keys.get(k, &row, 1, false);
    if (j > 0 && reversed_less(row.key, before)) {
      fault(true, at(head.by_suffix_at, j), "key list: suffix place " + std::to_string(j) + " (key " + std::to_string(k) +
                                                ") comes before the place before it, read backwards");
    }
    before.assign(row.key);
  }
  lexitab_cursor* cursor = nullptr;
  lexitab_status s = lexitab_cursor_open(dict, "", 0, nullptr, 0, 0, 0, &cursor, &read_fault);
  lexitab_key tree{};
  std::uint32_t i = 0;
  while (s == LEXITAB_OK && (s = lexitab_cursor_next(cursor, &tree, &read_fault)) == LEXITAB_OK) {
    if (i == head.key_count) {
      fault(true, region.offset, "key list holds " + std::to_string(head.key_count) + " keys, the tree more");
      break;
    }
    keys.get(i, &row);
    std::string_view key(reinterpret_cast<const char*>(tree.key), tree.key_length);
    if (row.key != key) {
      fault(true, region.offset + head.bytes_at + (row.key.data() - reinterpret_cast<const char*>(bytes.data() + head.bytes_at)),
            "key list: key " + std::to_string(i) + " is \"" +
                quote_bytes(reinterpret_cast<const unsigned char*>(row.key.data()), row.key.size()) +
                "\", the tree's is \"" + quote_bytes(tree.key, tree.key_length) + "\"");
    } else if (row.record != tree.entry.article_offset) {
      fault(true, at(head.records_at, i), "key list: key " + std::to_string(i) + "'s record is " + std::to_string(row.record) +
                                              ", its node's " + std::to_string(tree.entry.article_offset));
    }
    if (row.soundex != soundex(row.key)) {
      fault(true, at(head.soundex_at, i), "key list: key " + std::to_string(i) + "'s soundex code is " +
                                              soundex_text(row.soundex) + ", not " + soundex_text(soundex(row.key)));
    }
    ++i;
  }
  lexitab_cursor_close(cursor);
  if (s == LEXITAB_END && i < head.key_count) {
    fault(true, region.offset, "key list holds " + std::to_string(head.key_count) + " keys, the tree " + std::to_string(i));
  } else if (s != LEXITAB_OK && s != LEXITAB_END) {
    if (s == LEXITAB_E_READ || s == LEXITAB_E_CHANGED || s == LEXITAB_E_NOMEM) {
      failure->set(read_fault);
    } else {
      fault(false, region.offset, "key list compared with the tree's first " + std::to_string(i) +
                                      " keys alone: the tree's keys cannot be read in order past them");
    }
  }
}

}  // namespace

bool inside_region(const FileRegion& region, std::int64_t offset, std::int64_t length) {
  return offset >= region.offset && length >= 0 && offset - region.offset <= region.length &&
         region.length - (offset - region.offset) >= length;
}

bool read_regions(const lexitab* dict, const HeaderInfo& info, RegionSums* sums, ArticleLengths* lengths,
                  ReadFailure* failure) {
  lexitab_info file;
  lexitab_get_info(dict, &file);
  for (int r = 0; r < described_regions(info); ++r) {
    const FileRegion& region = info.regions[r];
    if (!region_in_file(file.file_size, region)) continue;
    bool articles = r == REGION_ARTICLES;
    if (articles) lengths->start_region(region.offset, region.length, info.article_count);
    RegionChecksum sum;
    checksum_start(&sum);
    std::int64_t at = region.offset;
    bool read = read_through(dict, region.offset, region.length, failure, [&](const unsigned char* bytes, std::size_t n) {
      checksum_add(&sum, bytes, n);
      if (articles) lengths->learn(at, bytes, n);
      at += static_cast<std::int64_t>(n);
    });
    if (!read) return false;
    sums->read[r] = true;
    sums->sums[r] = checksum_end(&sum);
  }
  return true;
}

EntryTableProblem load_entry_table(const lexitab* dict, std::int64_t file_size, const FileRegion& region,
                                   std::vector<unsigned char>* bytes, EntryTableView* table, ReadFailure* failure) {
  if (!region_in_file(file_size, region)) return EntryTableProblem::outside_file;
  bytes->resize(static_cast<std::size_t>(region.length));
  lexitab_fault fault;
  if (lexitab_read_bytes(dict, region.offset, bytes->data(), bytes->size(), &fault) != LEXITAB_OK) {
    failure->set(fault);
    return EntryTableProblem::outside_file;
  }
  return view_entry_table_bytes(bytes->data(), region.length, table);
}

DescriptionVerdict check_description(const lexitab* dict, const unsigned char* header, std::int64_t file_size,
                                     const RegionSums& sums, const ArticleLengths& lengths, const ReachedTree& reached,
                                     const AddFinding& add, std::uint64_t* work, ReadFailure* failure) {
  HeaderInfo info;
  switch (decode_header_info(header, &info)) {
    case HeaderInfoProblem::no_description:
      return DescriptionVerdict::none;
    case HeaderInfoProblem::unknown_version:
      add(false, HEADER_EXT_VERSION_AT,
          "header description of version " + std::to_string(info.ext_version) + ", which this lexitab does not read");
      return DescriptionVerdict::unknown_version;
    case HeaderInfoProblem::bad_self_checksum:
      add(true, HEADER_SELF_CHECKSUM_AT,
          "header description: XXH64 of bytes 0-1015 is " + hex64(checksum_of(header, HEADER_SELF_CHECKSUM_AT)) +
              ", the header says " + hex64(decode_u64le(header + HEADER_SELF_CHECKSUM_AT)) +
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
  if ((info.key_forms & KEY_INFLECTED) != 0 && !valid_language_tag(info.language)) {
    fault(false, HEADER_LANGUAGE_AT, "inflected forms are stored, but the header names no language they are of");
  }
  std::int64_t covered = DICT_HEADER_SIZE;
  bool regions_inside = true;
  for (int r = 0; r < described_regions(info); ++r) {
    const FileRegion& region = info.regions[r];
    std::int64_t field = header_region_at(r);
    if (!region_in_file(file_size, region)) {
      fault(true, field, region_text(r, region) + " is not inside the file (" + std::to_string(file_size) + " bytes) after the header");
      regions_inside = false;
      continue;
    }
    covered = std::max(covered, std::int64_t{region.offset} + region.length);
    *work += static_cast<std::uint64_t>(region.length) / 64;
    if (sums.read[r] && sums.sums[r] != info.checksums[r]) {
      fault(true, region.offset,
            region_text(r, region) + ": XXH64 is " + hex64(sums.sums[r]) + ", the header says " + hex64(info.checksums[r]));
    }
  }
  if (regions_inside && covered < file_size) {
    fault(false, covered, std::to_string(file_size - covered) + " bytes after the last region, covered by no checksum");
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
  check_entry_table(dict, file_size, info, lengths, fault, work, failure);
  check_key_list(dict, file_size, info, fault, work, failure);
  return faulty ? DescriptionVerdict::faulty : DescriptionVerdict::sound;
}
