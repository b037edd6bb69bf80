// The key list: a region after the entry table, written by lexitab build
// --key-list and never read by the lookup, that lists every key of the
// tree in byte order with what the match strategies ask of each, so that
// substring, suffix, regular expressions, soundex and words within keys
// are answered from the file without a walk of the tree and without the
// keys held in memory.
//
// Layout, all integers little-endian, offsets from the start of the region:
//   head, 28 bytes:  u32 key_count, u32 key_bytes (the length of the key
//                    bytes), then where each array begins: u32 starts_at,
//                    u32 records_at, u32 soundex_at, u32 by_suffix_at,
//                    u32 bytes_at
//   starts:          (key_count + 1) × u32: key i is bytes
//                    [starts[i], starts[i + 1]) of the key bytes; starts[0]
//                    is 0 and the last is key_bytes
//   records:         key_count × i32: the article record each key's node
//                    points at
//   soundex:         key_count × u32: each key's soundex() code
//   by_suffix:       key_count × u32: the key numbers in byte order
//                    (unsigned) of the reversed keys
//   key bytes:       key_bytes bytes, the keys one after another
// lexitab build writes the arrays in this order with nothing between them;
// a reader takes their places from the head, each inside the region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr int KEY_LIST_HEAD_SIZE = 28;
// The longest key a key list holds: a reader reads keys through buffers of
// this size, and lexitab build refuses to write a list with a longer key.
constexpr std::uint32_t KEY_LIST_KEY_MAX = 65536;

struct KeyListHead {
  std::uint32_t key_count;
  std::uint32_t key_bytes;
  std::uint32_t starts_at;
  std::uint32_t records_at;
  std::uint32_t soundex_at;
  std::uint32_t by_suffix_at;
  std::uint32_t bytes_at;
};

// The head lexitab build writes for these counts: the arrays one after
// another from the end of the head.
KeyListHead key_list_layout(std::uint32_t key_count, std::uint32_t key_bytes);

// Bytes of a region laid out as key_list_layout does.
std::int64_t key_list_size(std::uint32_t key_count, std::uint32_t key_bytes);

// REQUIRES: `in` or `out` holds KEY_LIST_HEAD_SIZE bytes.
KeyListHead decode_key_list_head(const unsigned char* in);
void encode_key_list_head(unsigned char* out, const KeyListHead& head);

enum class KeyListProblem {
  none,
  too_short,       // shorter than its head
  array_outside,   // an array, or the key bytes, does not lie inside the region
};

// Whether every array of `head` lies inside a region of `length` bytes.
KeyListProblem check_key_list_head(const KeyListHead& head, std::int64_t length);

// The soundex code of the ASCII letters of `word` as dictd computes it:
// the first letter, then the digits of the others, a digit once however
// many letters in a row give it, vowels, H, W and Y a break (Knuth's rules
// let H and W join letters of one digit: 'Ashcraft' is A261 there, A226
// here); as the letter in the high byte and three digits below, 0 for a
// word without an ASCII letter.
std::uint32_t soundex(std::string_view word);

// Whether `a` read backwards comes before `b` read backwards, bytes
// compared unsigned: the order of by_suffix.
bool reversed_less(std::string_view a, std::string_view b);

// Writes the region for `count` keys in byte order, key(i) and record(i)
// giving each, through `write` in pieces of at most 64 KiB. Holds 4 bytes a
// key while it orders them by their reversed bytes. REQUIRES: the keys in
// byte order, and the region's length (key_list_size) within 2^32 - 1. A
// file's list holds no key longer than KEY_LIST_KEY_MAX: its writer checks.
void encode_key_list(std::uint32_t count, const std::function<std::string_view(std::uint32_t)>& key,
                     const std::function<std::int32_t(std::uint32_t)>& record,
                     const std::function<void(const unsigned char*, std::size_t)>& write);

// Copies the `n` bytes at `at` of the region into `out`; false when they
// cannot be read.
using KeyListRead = std::function<bool(std::int64_t at, unsigned char* out, std::size_t n)>;

// A key as a reader gives it: `key` stays valid until the reader's next call.
struct KeyListRow {
  std::uint32_t number;
  std::string_view key;
  std::int32_t record;
  std::uint32_t soundex;
};

// Reads the keys of a region whose head check_key_list_head passed, from
// memory that holds the whole region or through reads into buffers of a
// fixed size (allocated when it is made: a reader of a file allocates
// nothing afterwards). Never reads outside the region: a key whose starts
// are out of order, run past the key bytes, or (read from a file) pass
// KEY_LIST_KEY_MAX bytes is refused, not read. One thread at a time.
class KeyListReader {
 public:
  static constexpr std::uint32_t WINDOW_KEYS = 256;  // keys read at once when they are read in order

  KeyListReader(const KeyListHead& head, const unsigned char* region);
  KeyListReader(const KeyListHead& head, KeyListRead read);

  std::uint32_t size() const { return head_.key_count; }
  const KeyListHead& head() const { return head_; }

  // Key i, its record and soundex code. A key outside the keys read last
  // is read with up to `window` keys after it: keys asked for in order
  // cost one read of each array per window. With `fields` false, the
  // record and soundex code are not read (and are 0). False when a read
  // fails (failed() says so) or the key is refused (unsound() says so).
  bool get(std::uint32_t i, KeyListRow* row, std::uint32_t window = WINDOW_KEYS, bool fields = true);

  // The number of the key at place j of the order by reversed bytes
  // (REQUIRES: j < size()); read WINDOW_KEYS places at a time. False when
  // a read fails.
  bool by_suffix(std::uint32_t j, std::uint32_t* number);

  // `n` words of the u32 array at `array_at`, from its word `first`, into
  // `out`. REQUIRES: they lie inside the region (the head checked). False
  // when the read fails.
  bool words(std::uint32_t array_at, std::uint32_t first, std::uint32_t n, std::uint32_t* out);

  bool failed() const { return failed_; }
  bool unsound() const { return unsound_; }

 private:
  const unsigned char* fetch(std::int64_t at, std::size_t n, std::vector<unsigned char>& buffer);
  bool load(std::uint32_t i, std::uint32_t window, bool fields);

  KeyListHead head_;
  const unsigned char* region_ = nullptr;  // the whole region, or null: read through read_
  KeyListRead read_;
  bool failed_ = false, unsound_ = false;
  // The window: keys [first_, first_ + count_), their starts (one more),
  // records and codes (when fields_), and their bytes from starts_[0].
  std::uint32_t first_ = 0, count_ = 0;
  bool fields_ = false;
  std::uint32_t starts_[WINDOW_KEYS + 1];
  std::int32_t records_[WINDOW_KEYS];
  std::uint32_t codes_[WINDOW_KEYS];
  const unsigned char* bytes_ = nullptr;
  std::vector<unsigned char> raw_, key_buffer_;  // a file's words and key bytes as read
  std::uint32_t suffix_first_ = 0, suffix_count_ = 0;
  std::uint32_t suffix_[WINDOW_KEYS];
};

// Checks what a reader trusts in the arrays: starts from 0, in order, each
// key at most KEY_LIST_KEY_MAX bytes, ending at key_bytes; every by_suffix
// number below key_count. Calls `fault` with the offset in the region of
// each fault found and what it is, and stops at the first when `fault`
// returns false. Reads each array once, WINDOW_KEYS words at a time. False
// when a read failed (reader.failed()).
bool validate_key_list(KeyListReader& reader, const std::function<bool(std::int64_t at, std::string what)>& fault);
