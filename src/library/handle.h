// The open handle, and the one way the library reads the file: exact,
// positioned reads that never leave the size the file had when opened.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictfile/entry_rows.h"
#include "dictfile/format.h"
#include "dictfile/header_info.h"
#include "lexitab.h"

// A page kept with LEXITAB_OPEN_KEEP_NODES, on the handle's list of them.
struct KeptPage {
  KeptPage* next;
  unsigned char bytes[4096];
};

struct lexitab {
  int fd;                         // -1 for a handle over memory
  std::int64_t size;              // the file's size when opened: nothing past it is read
  const unsigned char* resident;  // a memory handle's bytes, all `resident_size` of them;
  std::int64_t resident_size;     // null and 0 for a handle on a file
  // With LEXITAB_OPEN_KEEP_NODES: a slot per 4 KiB page of the file, set
  // once (by whichever thread reads it first, with atomic operations) to a
  // copy of a page a node was read from, and kept until the handle is
  // closed. The table comes zeroed from calloc: every slot starts empty.
  unsigned char** kept_pages;
  std::int64_t kept_page_count;
  // Every page kept, so that closing frees them without a look at the
  // table; pushed with atomic operations by the threads that read them.
  mutable KeptPage* kept_list;
  DictHeader header;
  HeaderInfo info;
  lexitab_status description_status;
  // With LEXITAB_OPEN_INDEX_ENTRIES: the record of the first piece of each
  // block of PIECE_BLOCK pieces of the entry table, in order, and the
  // table's head; null when the table was not indexed.
  std::int32_t* block_records;
  std::uint32_t block_count;
  EntryTableHead entry_head;
};

// Rows of the entry table's piece list read at once when a record's pieces
// are gathered: 3 KiB.
constexpr std::uint32_t PIECE_BLOCK = 256;

// Fills the handle's block_records from the entry table, when the
// description names one whose counts add up and whose pieces are in the
// order of their records; leaves it null otherwise, or when memory or a
// read fails (searches then go without it).
void index_entry_pieces(lexitab* dict);

// Records a fault and returns its status; `fault` may be null.
lexitab_status fail(lexitab_fault* fault, lexitab_status status, std::int64_t offset, std::int64_t value = 0,
                    std::int64_t value2 = 0);

// The bytes [offset, offset + n) when they are in memory for the life of the
// handle, or null. REQUIRES: 0 <= offset, offset + n <= dict->size.
inline const unsigned char* resident_bytes(const lexitab* dict, std::int64_t offset, std::int64_t n) {
  if (offset + n > dict->resident_size) return nullptr;
  return dict->resident + offset;
}

// Pages of the file as the handle keeps them.
constexpr std::int64_t KEPT_PAGE_SIZE = 4096;

// The kept copy of the page that holds [offset, offset + n), reading and
// keeping it when no thread has yet; null when the range crosses a page or
// the handle keeps no pages (the caller reads the bytes itself then), with
// *status set on a failed read. REQUIRES: 0 <= offset, offset + n <= size.
const unsigned char* kept_bytes(const lexitab* dict, std::int64_t offset, std::int64_t n, lexitab_status* status,
                                lexitab_fault* fault);

// Copies the n bytes at `offset` into `out`. REQUIRES: 0 <= offset and
// offset + n <= dict->size, which callers check first against the file's
// layout; a read the system refuses is LEXITAB_E_READ, one that finds the
// file shorter than it was is LEXITAB_E_CHANGED.
lexitab_status read_at(const lexitab* dict, std::int64_t offset, std::size_t n, void* out, lexitab_fault* fault);
