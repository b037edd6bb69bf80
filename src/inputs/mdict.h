// MDict dictionaries (.mdx) and their resource files (.mdd), versions 1.x
// and 2.0, read as containers: the header, every key with where its record
// starts, and the records, each turned into UTF-8. What a record says
// (HTML, an @@@LINK= redirect) is for the caller to make out.
//
// The file: a 4-byte big-endian length, the header (an XML tag in
// UTF-16LE) and its Adler-32 (little-endian). Then the key section: its
// numbers (4 bytes each before version 2.0, 8 from it, then their
// Adler-32), the key index (per key block: its number of keys, its first
// and last key, its stored and decoded sizes) and the key blocks (each key:
// its record's offset, then the key, NUL-terminated). Then the record
// section: its numbers, a table of the record blocks' sizes, and the record
// blocks, which decoded and joined make one stream where each key's record
// runs from its offset to the next key's. Every block (mdict_block.h) is
// stored, zlib- or LZO-compressed, and checked by its Adler-32; files with
// Encrypted="2" encrypt the key index.
//
// Every size and count the file gives is checked against the bytes it has
// before anything is allocated for it, and a fault names where in the file
// it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/text_encoding.h"

// A fault in the file: what() says what is wrong, `offset` where in the
// file (the start of the block, for a fault inside one).
class MdictError : public std::runtime_error {
 public:
  MdictError(std::uint64_t at, const std::string& reason) : std::runtime_error(reason), offset(at) {}
  std::uint64_t offset;
};

// The bytes of a file: read from it where they are needed, or held in
// memory.
class MdictBytes {
 public:
  virtual ~MdictBytes() = default;
  virtual std::uint64_t size() const = 0;
  // Reads `n` bytes at `at` into `into`. REQUIRES: at + n <= size().
  // Throws MdictError when they cannot be read (the file shrank).
  virtual void read(std::uint64_t at, std::size_t n, unsigned char* into) const = 0;
};

// The regular file at `path`, kept open. Throws MdictError (offset 0) with
// the system's reason, or for a file that is not a regular one.
std::unique_ptr<MdictBytes> open_mdict_bytes(const std::string& path);

std::unique_ptr<MdictBytes> mdict_bytes_in_memory(std::string bytes);

struct MdictHeader {
  bool resources = false;     // <Library_Data>: an .mdd, whose keys are file names and records files
  bool wide_numbers = true;   // numbers of 8 bytes (version 2.0), not 4 (before it)
  std::string version;        // GeneratedByEngineVersion, as written
  std::string encoding;       // Encoding, as written (an .mdd's keys are UTF-16 whatever it says)
  unsigned encrypted = 0;     // Encrypted: bit 1 the key section's numbers, bit 2 the key index
  bool text_format = false;   // Format="Text": records are plain text, not HTML
  std::string title;          // Title and Description in UTF-8, as written (XML references
  std::string description;    //   such as &lt; stand)
};

struct MdictKey {
  std::string_view headword;  // UTF-8; valid until the callback returns
  std::uint64_t number;       // from 0, in file order
  std::uint64_t record_at;    // where its record starts in the records' stream
  std::uint64_t block_at;     // where its key block lies in the file
};

struct MdictRecord {
  std::uint64_t key;      // the number of the key whose record it is
  std::uint64_t at;       // where it lies in the records' stream
  std::uint32_t size;     // its bytes there, as stored (terminator included)
  std::string_view text;  // UTF-8, without its terminating NUL; valid until the callback returns
};

class MdictFile {
 public:
  // Reads and checks the header and the key section's numbers. Throws
  // MdictError for a file that is no MDict file (too short, a header length
  // past its end, a header that is no <Dictionary> or <Library_Data> tag or
  // never ends, a checksum that does not match), a version it does not read
  // (3.0 and later), Encrypted="1" (whose key is the buyer's registration
  // code), or an encoding this build has no converter for.
  explicit MdictFile(std::unique_ptr<MdictBytes> bytes);
  ~MdictFile();
  MdictFile(const MdictFile&) = delete;
  MdictFile& operator=(const MdictFile&) = delete;

  const MdictHeader& header() const { return header_; }
  // The number of keys the key section declares.
  std::uint64_t declared_keys() const { return key_count_; }

  // Reads the key index and the key blocks, handing each key to `on_key`
  // in file order, then the record section's table. Throws MdictError, and
  // hands on nothing more, at the first fault: a table, block or key that
  // runs past what holds it, a block that does not decode (mdict_block.h),
  // counts or sizes that do not add up to what the section declares, a
  // record offset lower than the key's before (records lie in key order) or
  // past the records' end.
  void read_keys(const std::function<void(const MdictKey&)>& on_key);

  // REQUIRES: read_keys returned. Hands every key's record to `on_record`
  // in key order, decoding each record block once. A record runs to the
  // next higher record offset (keys that share an offset share the
  // record), the last to the stream's end. Throws MdictError for a record
  // block that does not decode, or a record longer than 4 GiB.
  void read_records(const std::function<void(const MdictRecord&)>& on_record);

  // Appends to *out the text of the record at `at`, `size` bytes, as
  // read_records handed it on. REQUIRES: a place read_records handed on.
  // Throws MdictError when the file no longer gives it (it changed).
  void record_text(std::uint64_t at, std::uint32_t size, std::string* out) const;

 private:
  struct KeyBlock;
  struct RecordBlock;
  void read_header();
  void read_key_section_head();
  std::string read_key_index();
  std::vector<KeyBlock> parse_key_index(const std::string& index) const;
  void read_record_section_head();
  // Reads and decodes a block of `stored` bytes at `at` into *out; faults
  // are reported as `what` ("key block #3") at `at`.
  void read_block(std::uint64_t at, std::uint64_t stored, std::uint64_t decoded, bool encrypted_index,
                  const std::string& what, std::string* out) const;
  // The decoded bytes of record block `k`, from the two most recently used.
  const std::string& record_block(std::size_t k) const;
  std::uint64_t number(const unsigned char* p) const;

  std::unique_ptr<MdictBytes> bytes_;
  MdictHeader header_;
  std::unique_ptr<TextDecoder> decoder_;
  int unit_ = 1;  // bytes of a NUL in keys and records
  std::uint64_t key_section_at_ = 0;
  std::uint64_t key_block_count_ = 0, key_count_ = 0;
  std::uint64_t index_stored_ = 0, index_decoded_ = 0, key_blocks_size_ = 0;
  std::uint64_t index_at_ = 0, key_blocks_at_ = 0;
  std::vector<std::uint64_t> record_starts_;  // by key
  std::vector<RecordBlock> record_blocks_;
  std::uint64_t records_size_ = 0;  // of the stream
  std::uint64_t records_at_ = 0;    // where the record blocks start in the file
  struct Cached {
    std::size_t block = SIZE_MAX;
    std::string bytes;
  };
  mutable Cached cache_[2];
  mutable std::size_t cache_next_ = 0;
  mutable std::vector<unsigned char> stored_;
  mutable std::string raw_;
};
