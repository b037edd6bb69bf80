// The blocks an MDict file stores its key index, keys and records in: a
// 4-byte type (0 stored, 1 LZO, 2 zlib; little-endian), the Adler-32 of the
// decoded bytes (big-endian), then the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A block's head: its type and checksum.
constexpr std::size_t MDICT_BLOCK_HEAD_SIZE = 8;

// No block is taken to decode to more than this: real files' blocks are
// tens of KiB, and the whole of one is held while it is read.
constexpr std::uint64_t MDICT_MAX_BLOCK_SIZE = std::uint64_t{256} << 20;

// The Adler-32 checksum of `n` bytes, continuing from `adler` (1 to start).
std::uint32_t adler32_of(const unsigned char* bytes, std::size_t n, std::uint32_t adler = 1);

// Why a block's sizes, as a table declares them, cannot be those of a
// block: smaller than its head, decoding to more than MDICT_MAX_BLOCK_SIZE,
// to more than any of the compressions expands its stored bytes to, or to
// so much less that none of them would have stored it so. Empty when they
// can. Checked before anything is read or allocated for the block, so that
// what a block costs is bounded by the file's own bytes.
std::string mdict_block_size_fault(std::uint64_t stored_size, std::uint64_t decoded_size);

// Decodes a block as it lies in the file (`stored`, `stored_size` bytes,
// head included) into *out, which is then `decoded_size` bytes long. With
// `encrypted_index`, the data after the head is the key index encrypted as
// Encrypted="2" files store it: it is decrypted first (in `stored`).
//
// REQUIRES: mdict_block_size_fault(stored_size, decoded_size) is empty.
// Returns an empty string on success, else why the block is unsound: an
// unknown type, a compression this build lacks, data that does not
// decompress to exactly `decoded_size` bytes, or a checksum that does not
// match.
std::string decode_mdict_block(unsigned char* stored, std::size_t stored_size, std::size_t decoded_size,
                               bool encrypted_index, std::string* out);

// Whether this build decodes zlib and LZO blocks.
bool mdict_zlib_available();
bool mdict_lzo_available();
