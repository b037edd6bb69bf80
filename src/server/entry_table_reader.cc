// The pieces of a record, found in the block of rows the records of each
// block's first row point to, then the rows and names of their entries.
#include "server/entry_table_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dictfile/format.h"

namespace {

// Piece rows read at once while a record's pieces are gathered: 3 KiB.
constexpr std::uint32_t BLOCK_ROWS = 256;
// Blocks read at once when the table is opened: 63 KiB.
constexpr std::uint32_t BLOCKS_PER_READ = 21;

}  // namespace

bool EntryTableReader::read(std::int64_t at, std::size_t n, void* out, std::string* error) const {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd_, bytes + done, n - done, static_cast<off_t>(at + static_cast<std::int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *error = got < 0 ? "entry table: read failed at offset " + std::to_string(at) + ": " + std::strerror(errno)
                       : "entry table: the file ends before offset " + std::to_string(at + static_cast<std::int64_t>(n));
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool EntryTableReader::open(int fd, FileRegion region, std::int64_t file_size, std::string* error) {
  fd_ = fd;
  if (region.offset < DICT_HEADER_SIZE || region.length < ENTRY_TABLE_HEAD_SIZE || region.offset > file_size ||
      file_size - region.offset < region.length) {
    *error = "entry table: region " + std::to_string(region.offset) + "+" + std::to_string(region.length) +
             " does not lie inside the file";
    return false;
  }
  unsigned char head[ENTRY_TABLE_HEAD_SIZE];
  if (!read(region.offset, sizeof head, head, error)) return false;
  head_ = decode_entry_table_head(head);
  if (entry_table_size(head_) != region.length) {
    *error = "entry table: its counts do not add up to its length " + std::to_string(region.length);
    return false;
  }
  base_ = region.offset;
  // The record of each block's first piece, read in one pass of large reads.
  block_records_.clear();
  block_records_.reserve(head_.piece_count / BLOCK_ROWS + 1);
  std::vector<unsigned char> chunk(std::size_t{BLOCKS_PER_READ} * BLOCK_ROWS * PIECE_ROW_SIZE);
  for (std::uint32_t at = 0; at < head_.piece_count; at += BLOCKS_PER_READ * BLOCK_ROWS) {
    const std::uint32_t rows = std::min(BLOCKS_PER_READ * BLOCK_ROWS, head_.piece_count - at);
    if (!read(pieces_at() + std::int64_t{PIECE_ROW_SIZE} * at, std::size_t{rows} * PIECE_ROW_SIZE, chunk.data(), error)) {
      return false;
    }
    for (std::uint32_t i = 0; i < rows; i += BLOCK_ROWS) {
      std::int32_t first = decode_piece_row(chunk.data() + std::size_t{i} * PIECE_ROW_SIZE).record;
      if (!block_records_.empty() && first < block_records_.back()) {
        *error = "entry table: its pieces are not in the order of their records (piece " + std::to_string(at + i) + ")";
        return false;
      }
      block_records_.push_back(first);
    }
  }
  return true;
}

std::int64_t EntryTableReader::pieces_at() const {
  return base_ + ENTRY_TABLE_HEAD_SIZE + std::int64_t{ENTRY_ROW_SIZE} * head_.entry_count;
}

bool EntryTableReader::entries_of_record(std::int32_t record, std::vector<RecordEntry>* entries,
                                         std::string* error) const {
  entries->clear();
  // The record's first piece lies after the last block starting before
  // it, and no later than the first row of the next block.
  const std::uint32_t next = static_cast<std::uint32_t>(
      std::lower_bound(block_records_.begin(), block_records_.end(), record) - block_records_.begin());
  std::vector<PieceRow> pieces;
  unsigned char block[BLOCK_ROWS * PIECE_ROW_SIZE];
  bool done = false;
  for (std::uint32_t b = next == 0 ? 0 : next - 1; std::uint64_t{b} * BLOCK_ROWS < head_.piece_count && !done; ++b) {
    const std::uint32_t at = b * BLOCK_ROWS;
    const std::uint32_t rows = std::min(BLOCK_ROWS, head_.piece_count - at);
    if (!read(pieces_at() + std::int64_t{PIECE_ROW_SIZE} * at, std::size_t{rows} * PIECE_ROW_SIZE, block, error)) {
      return false;
    }
    for (std::uint32_t i = 0; i < rows && !done; ++i) {
      PieceRow piece = decode_piece_row(block + std::size_t{i} * PIECE_ROW_SIZE);
      if (piece.record == record) {
        pieces.push_back(piece);
      } else if (piece.record > record || !pieces.empty()) {
        done = true;
      }
    }
    if (pieces.empty() && b >= next) done = true;
    if (pieces.size() > RECORD_ENTRIES_MAX) return true;
  }

  const std::int64_t text_at = pieces_at() + std::int64_t{PIECE_ROW_SIZE} * head_.piece_count;
  std::string names;
  std::string_view headword;
  std::vector<std::string_view> aliases;
  for (const PieceRow& piece : pieces) {
    if (piece.entry >= head_.entry_count) {
      *error = "entry table: a piece of record " + std::to_string(record) + " names entry " +
               std::to_string(piece.entry) + " of " + std::to_string(head_.entry_count);
      return false;
    }
    unsigned char entry_bytes[ENTRY_ROW_SIZE];
    if (!read(base_ + ENTRY_TABLE_HEAD_SIZE + std::int64_t{ENTRY_ROW_SIZE} * piece.entry, sizeof entry_bytes,
              entry_bytes, error)) {
      return false;
    }
    EntryRow e = decode_entry_row(entry_bytes);
    if (e.text_at > head_.text_length || head_.text_length - e.text_at < e.text_length) {
      *error = "entry table: the names of entry " + std::to_string(piece.entry) + " lie outside its text";
      return false;
    }
    names.resize(e.text_length);
    if (!read(text_at + e.text_at, names.size(), names.data(), error)) return false;
    split_entry_names(names, &headword, &aliases);
    RecordEntry& out = entries->emplace_back();
    out.entry = piece.entry;
    out.start = piece.start;
    out.article_length = e.article_length;
    out.headword = std::string(headword);
    for (std::string_view a : aliases) out.aliases.emplace_back(a);
  }
  return true;
}
