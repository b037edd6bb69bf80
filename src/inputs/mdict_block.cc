// Decoding MDict blocks: stored, zlib or LZO data, the key index's
// encryption, and the Adler-32 every block is checked by.
#include "inputs/mdict_block.h"

#include <cstdio>
#include <cstring>

#include "inputs/big_endian.h"
#include "inputs/ripemd128.h"

#ifdef LEXITAB_INPUTS_WITH_ZLIB
#include <zlib.h>
#endif
#ifdef LEXITAB_INPUTS_WITH_LZO
#include <lzo/lzo1x.h>
#endif

namespace {

// Deflate expands its input at most about 1032 times; LZO1X, whose runs
// cost a byte for every 255 bytes, less. A block that claims to decode to
// more than this is no block of either.
constexpr std::uint64_t MAX_EXPANSION = 1032;
constexpr std::uint64_t EXPANSION_SLACK = 4096;
// Neither grows what it cannot compress by more than a sixteenth and a
// few bytes (LZO1X's worst case; deflate's is smaller), so stored data
// longer than that is no compression of the declared size either.
constexpr std::uint64_t MAX_GROWTH = 16;
constexpr std::uint64_t GROWTH_SLACK = 1024;

enum BlockType : std::uint32_t { STORED = 0, LZO = 1, ZLIB = 2 };

// Undoes the key index's encryption in place: each byte was mixed with the
// one before it (as stored), its position and a key, then its halves
// swapped. The key is the RIPEMD-128 of the block's checksum followed by
// 0x95 0x36 0x00 0x00.
void decrypt_index(const unsigned char* checksum, unsigned char* data, std::size_t n) {
  const unsigned char salt[8] = {checksum[0], checksum[1], checksum[2], checksum[3], 0x95, 0x36, 0x00, 0x00};
  Ripemd128Digest key = ripemd128(salt, sizeof salt);
  unsigned char previous = 0x36;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char stored = data[i];
    auto swapped = static_cast<unsigned char>((stored >> 4) | (stored << 4));
    data[i] = static_cast<unsigned char>(swapped ^ previous ^ static_cast<unsigned char>(i) ^ key[i % key.size()]);
    previous = stored;
  }
}

// Inflates `data` into *out; *adler is then the Adler-32 of what it gave,
// which zlib has checked against the stream's own trailer.
std::string inflated(const unsigned char* data, std::size_t n, std::size_t decoded_size, std::string* out,
                     std::uint32_t* adler) {
#ifdef LEXITAB_INPUTS_WITH_ZLIB
  // Both sizes fit zlib's 32-bit counts: mdict_block_size_fault holds them
  // near MDICT_MAX_BLOCK_SIZE.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "zlib cannot start";
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = reinterpret_cast<unsigned char*>(out->data());
  z.avail_out = static_cast<uInt>(decoded_size);
  int code = inflate(&z, Z_FINISH);
  std::size_t produced = decoded_size - z.avail_out;
  *adler = static_cast<std::uint32_t>(z.adler);
  std::string why = z.msg != nullptr ? std::string(": ") + z.msg : std::string();
  inflateEnd(&z);
  if (code == Z_STREAM_END && produced == decoded_size) return "";
  if (code == Z_STREAM_END) {
    return "zlib data decodes to " + std::to_string(produced) + " bytes, not the " + std::to_string(decoded_size) +
           " its table declares";
  }
  if (code == Z_DATA_ERROR) return "corrupt zlib data" + why;
  if (z.avail_out == 0) {
    return "zlib data does not end within the " + std::to_string(decoded_size) + " bytes its table declares";
  }
  return "zlib data cut short: it ends after " + std::to_string(produced) + " of the " +
         std::to_string(decoded_size) + " bytes its table declares";
#else
  (void)data, (void)n, (void)decoded_size, (void)out, (void)adler;
  return "a zlib-compressed block: this lexitab was built without zlib";
#endif
}

std::string unpacked_lzo(const unsigned char* data, std::size_t n, std::size_t decoded_size, std::string* out) {
#ifdef LEXITAB_INPUTS_WITH_LZO
  static const bool ready = lzo_init() == LZO_E_OK;
  if (!ready) return "liblzo2 cannot start";
  lzo_uint produced = decoded_size;
  int code = lzo1x_decompress_safe(data, n, reinterpret_cast<unsigned char*>(out->data()), &produced, nullptr);
  if (code == LZO_E_OUTPUT_OVERRUN) {
    return "LZO data decodes to more than the " + std::to_string(decoded_size) + " bytes its table declares";
  }
  if (code == LZO_E_OK && produced != decoded_size) {
    return "LZO data decodes to " + std::to_string(produced) + " bytes, not the " + std::to_string(decoded_size) +
           " its table declares";
  }
  if (code != LZO_E_OK) return "corrupt LZO data (liblzo2 error " + std::to_string(code) + ")";
  return "";
#else
  (void)data, (void)n, (void)decoded_size, (void)out;
  return "an LZO-compressed block: this lexitab was built without liblzo2";
#endif
}

}  // namespace

std::uint32_t adler32_of(const unsigned char* bytes, std::size_t n, std::uint32_t adler) {
  constexpr std::uint32_t BASE = 65521;
  constexpr std::size_t RUN = 5552;  // the most bytes before the sums could pass 2^32
  std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (n > 0) {
    std::size_t run = n < RUN ? n : RUN;
    n -= run;
    std::size_t i = 0;
    for (; i + 4 <= run; i += 4) {
      a += bytes[i], b += a;
      a += bytes[i + 1], b += a;
      a += bytes[i + 2], b += a;
      a += bytes[i + 3], b += a;
    }
    for (; i < run; ++i) a += bytes[i], b += a;
    bytes += run;
    a %= BASE;
    b %= BASE;
  }
  return (b << 16) | a;
}

std::string mdict_block_size_fault(std::uint64_t stored_size, std::uint64_t decoded_size) {
  if (stored_size < MDICT_BLOCK_HEAD_SIZE) {
    return "a block of " + std::to_string(stored_size) + " bytes, less than its " +
           std::to_string(MDICT_BLOCK_HEAD_SIZE) + "-byte type and checksum";
  }
  if (decoded_size > MDICT_MAX_BLOCK_SIZE) {
    return "a block said to decode to " + std::to_string(decoded_size) + " bytes, more than the " +
           std::to_string(MDICT_MAX_BLOCK_SIZE >> 20) + " MiB a block may hold";
  }
  std::uint64_t data = stored_size - MDICT_BLOCK_HEAD_SIZE;
  if (decoded_size > data * MAX_EXPANSION + EXPANSION_SLACK) {
    return "a block of " + std::to_string(stored_size) + " bytes said to decode to " + std::to_string(decoded_size) +
           ", more than any of its compressions can expand it to";
  }
  if (data > decoded_size + decoded_size / MAX_GROWTH + GROWTH_SLACK) {
    return "a block of " + std::to_string(stored_size) + " bytes said to decode to only " +
           std::to_string(decoded_size) + ", less than any of its compressions shrinks it to";
  }
  return "";
}

std::string decode_mdict_block(unsigned char* stored, std::size_t stored_size, std::size_t decoded_size,
                               bool encrypted_index, std::string* out) {
  std::uint32_t type = stored[0] | stored[1] << 8 | stored[2] << 16 | static_cast<std::uint32_t>(stored[3]) << 24;
  std::uint32_t checksum = decode_u32be(stored + 4);
  unsigned char* data = stored + MDICT_BLOCK_HEAD_SIZE;
  std::size_t n = stored_size - MDICT_BLOCK_HEAD_SIZE;
  if (encrypted_index) decrypt_index(stored + 4, data, n);
  out->resize(decoded_size);
  std::string fault;
  bool checked = false;  // the checksum, by zlib
  switch (type) {
    case STORED:
      if (n != decoded_size) {
        fault = "a stored block of " + std::to_string(n) + " bytes, not the " + std::to_string(decoded_size) +
                " its table declares";
      } else if (n > 0) {
        std::memcpy(out->data(), data, n);
      }
      break;
    case LZO:
      fault = unpacked_lzo(data, n, decoded_size, out);
      break;
    case ZLIB: {
      // MDict's checksum is the zlib stream's own, which zlib checked.
      std::uint32_t adler = 0;
      fault = inflated(data, n, decoded_size, out, &adler);
      checked = adler == checksum;
      break;
    }
    default: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", type);
      fault = std::string("unknown block type ") + hex + " (0 stored, 1 LZO, 2 zlib)";
    }
  }
  if (!fault.empty() || checked) return fault;
  std::uint32_t actual = adler32_of(reinterpret_cast<const unsigned char*>(out->data()), out->size());
  if (actual != checksum) {
    char text[96];
    std::snprintf(text, sizeof text, "checksum mismatch: Adler-32 %08X stored, %08X of the decoded bytes", checksum,
                  actual);
    return text;
  }
  return "";
}

bool mdict_zlib_available() {
#ifdef LEXITAB_INPUTS_WITH_ZLIB
  return true;
#else
  return false;
#endif
}

bool mdict_lzo_available() {
#ifdef LEXITAB_INPUTS_WITH_LZO
  return true;
#else
  return false;
#endif
}
