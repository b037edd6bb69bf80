// The entry table of an open dictionary, read with positioned reads when
// it is needed, never loaded whole: which entries an article record holds,
// where each one's article lies in it, and their names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictfile/entry_table.h"
#include "dictfile/header_info.h"

// An entry whose article an article record holds.
struct RecordEntry {
  std::uint32_t entry = 0;           // its row in the table
  std::uint32_t start = 0;           // where its article begins in the record's text
  std::uint32_t article_length = 0;  // its article's bytes from there
  std::string headword;
  std::vector<std::string> aliases;
};

// The most entries of one record whose names are read.
constexpr std::size_t RECORD_ENTRIES_MAX = 1024;

class EntryTableReader {
 public:
  // Reads the head of the table in `region` of the file open on `fd`
  // (which stays the caller's) and checks that the region lies inside the
  // file's `file_size` bytes, after the header, and that its counts add up
  // to its length; then reads the pieces once and keeps the record of
  // every 256th (4 bytes per 3 KiB of pieces: 16 KiB for a million
  // entries), which must not decrease. False, with the reason in *error,
  // otherwise.
  bool open(int fd, FileRegion region, std::int64_t file_size, std::string* error);

  // The entries whose articles the record at `record` (an article record's
  // offset) holds, in the order the table lists them: by where their
  // article starts, then by entry. None when the table names none, or more
  // than RECORD_ENTRIES_MAX (byte-identical articles of that many entries
  // share one record; their names are not read then). False,
  // with the reason in *error, on a failed or short read, a piece naming
  // no entry, or names outside the table's text.
  bool entries_of_record(std::int32_t record, std::vector<RecordEntry>* entries, std::string* error) const;

  std::uint32_t entry_count() const { return head_.entry_count; }

 private:
  bool read(std::int64_t at, std::size_t n, void* out, std::string* error) const;
  std::int64_t pieces_at() const;

  int fd_ = -1;
  std::int64_t base_ = 0;  // the region's offset in the file
  EntryTableHead head_{};
  std::vector<std::int32_t> block_records_;  // the record of each block's first piece
};
