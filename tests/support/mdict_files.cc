// Writing MDict files from a plan: header, key section, record section.
#include "mdict_files.h"

#include <algorithm>

#include "inputs/mdict_block.h"
#include "inputs/ripemd128.h"

#ifdef TEST_WITH_ZLIB
#include <zlib.h>
#endif
#ifdef TEST_WITH_LZO
#include <lzo/lzo1x.h>
#endif

namespace mdict_test {

namespace {

std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::uint32_t adler(const std::string& bytes) {
  return adler32_of(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string packed(const std::string& data, Packing packing) {
#ifdef TEST_WITH_ZLIB
  if (packing == Packing::zlib) {
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 6);
    out.resize(n);
    return out;
  }
#endif
#ifdef TEST_WITH_LZO
  if (packing == Packing::lzo) {
    static const bool ready = lzo_init() == LZO_E_OK;
    (void)ready;
    std::string work(LZO1X_1_MEM_COMPRESS, '\0');
    std::string out(data.size() + data.size() / 16 + 64 + 3, '\0');
    lzo_uint n = out.size();
    lzo1x_1_compress(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                     reinterpret_cast<unsigned char*>(out.data()), &n, work.data());
    out.resize(n);
    return out;
  }
#endif
  (void)packing;
  return data;
}

// Encrypts the key index as Encrypted="2" files store it: each byte mixed
// with the encrypted byte before it, its position and a key made of the
// block's checksum, then its halves swapped.
void encrypt(const std::string& checksum, std::string* data) {
  std::string salt = checksum + std::string("\x95\x36\x00\x00", 4);
  Ripemd128Digest key = ripemd128(salt.data(), salt.size());
  unsigned char previous = 0x36;
  for (std::size_t i = 0; i < data->size(); ++i) {
    auto mixed = static_cast<unsigned char>(static_cast<unsigned char>((*data)[i]) ^ static_cast<unsigned char>(i) ^
                                            key[i % key.size()] ^ previous);
    previous = static_cast<unsigned char>((mixed >> 4) | (mixed << 4));
    (*data)[i] = static_cast<char>(previous);
  }
}

// A block: its type, the Adler-32 of `data`, then `data` packed (and
// encrypted, for the key index of Encrypted="2").
std::string block(const std::string& data, Packing packing, bool encrypted) {
  if (!can_pack(packing)) packing = Packing::stored;
  std::string checksum = be32(adler(data));
  std::string body = packed(data, packing);
  if (encrypted) encrypt(checksum, &body);
  return le32(static_cast<std::uint32_t>(packing)) + checksum + body;
}

}  // namespace

std::string be32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return s;
}

std::string be64(std::uint64_t v) {
  return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}

bool can_pack(Packing packing) {
  switch (packing) {
    case Packing::zlib:
#ifdef TEST_WITH_ZLIB
      return true;
#else
      return false;
#endif
    case Packing::lzo:
#ifdef TEST_WITH_LZO
      return true;
#else
      return false;
#endif
    default:
      return true;
  }
}

std::string utf16le(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = more == 0 ? c : c & (0x3F >> more);
    for (int k = 1; k <= more && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += 1 + more;
    auto unit = [&](char32_t u) { out += static_cast<char>(u & 0xFF), out += static_cast<char>(u >> 8); };
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string mdict_bytes(const Plan& plan, Layout* layout) {
  Layout scratch;
  Layout& where = layout != nullptr ? *layout : scratch;
  const bool wide = plan.version.substr(0, 1) >= "2";
  const bool utf16 = plan.encoding == "UTF-16" || plan.resources;
  const std::size_t unit = utf16 ? 2 : 1;
  const std::string nul(unit, '\0');
  auto number = [&](std::uint64_t v) { return wide ? be64(v) : be32(static_cast<std::uint32_t>(v)); };

  std::string header = plan.header;
  if (header.empty()) {
    header = std::string(plan.resources ? "<Library_Data" : "<Dictionary") + " GeneratedByEngineVersion=\"" +
             plan.version + "\" RequiredEngineVersion=\"" + plan.version + "\" Encrypted=\"" + plan.encrypted +
             "\" Encoding=\"" + plan.encoding + "\" Format=\"" + plan.format +
             "\" KeyCaseSensitive=\"No\" Title=\"" + plan.title + "\" Description=\"" + plan.description +
             "\" CreationDate=\"2026-1-1\"/>\r\n";
  }
  std::string header_bytes = utf16le(header) + std::string(2, '\0');
  std::string file = be32(static_cast<std::uint32_t>(header_bytes.size())) + header_bytes + le32(adler(header_bytes));

  // Records, joined into the stream each key's offset points into.
  std::string stream;
  std::vector<std::uint64_t> record_at;
  std::vector<std::size_t> record_ends;
  for (const auto& [key, record] : plan.entries) {
    record_at.push_back(stream.size());
    stream += record + nul;
    record_ends.push_back(stream.size());
  }

  std::vector<std::uint64_t> key_offsets = record_at;
  if (plan.change_offsets) plan.change_offsets(key_offsets);

  // Key blocks and the index that lists them.
  std::string index, key_blocks;
  std::uint64_t key_block_count = 0;
  std::vector<std::string> blocks;
  for (std::size_t first = 0; first < plan.entries.size(); first += plan.keys_per_block) {
    std::size_t end = std::min(plan.entries.size(), first + plan.keys_per_block);
    std::string data;
    for (std::size_t i = first; i < end; ++i) data += number(key_offsets[i]) + plan.entries[i].first + nul;
    std::string stored = block(data, plan.key_packing, false);
    index += number(end - first);
    for (std::size_t i : {first, end - 1}) {
      const std::string& key = plan.entries[i].first;
      std::size_t length = key.size() / unit;
      index += wide ? std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)}
                    : std::string(1, static_cast<char>(length));
      index += key + (wide ? nul : std::string());
    }
    index += number(stored.size()) + number(data.size());
    blocks.push_back(stored);
    ++key_block_count;
  }
  std::string stored_index = wide ? block(index, plan.index_packing, plan.encrypted == "2") : index;
  std::string numbers = number(key_block_count) + number(plan.entries.size());
  std::size_t blocks_size = 0;
  for (const auto& b : blocks) blocks_size += b.size();
  if (wide) numbers += number(index.size());
  numbers += number(stored_index.size()) + number(blocks_size);
  if (wide) numbers += be32(adler(numbers));
  where.key_section = file.size();
  file += numbers;
  where.key_index = file.size();
  file += stored_index;
  where.key_blocks.clear();
  for (const auto& b : blocks) {
    where.key_blocks.push_back(file.size());
    file += b;
  }

  // Record blocks: a number of records each, or a number of bytes.
  std::vector<std::pair<std::size_t, std::size_t>> cuts;  // stream ranges
  if (plan.record_block_bytes > 0) {
    for (std::size_t at = 0; at < stream.size(); at += plan.record_block_bytes) {
      cuts.push_back({at, std::min(stream.size(), at + plan.record_block_bytes)});
    }
  } else {
    for (std::size_t first = 0; first < record_ends.size(); first += plan.records_per_block) {
      std::size_t last = std::min(record_ends.size(), first + plan.records_per_block) - 1;
      cuts.push_back({record_at[first], record_ends[last]});
    }
  }
  std::string table, record_blocks;
  std::vector<std::size_t> record_block_offsets;
  for (const auto& [from, to] : cuts) {
    std::string stored = block(stream.substr(from, to - from), plan.record_packing, false);
    table += number(stored.size()) + number(to - from);
    record_block_offsets.push_back(record_blocks.size());
    record_blocks += stored;
  }
  where.record_section = file.size();
  file += number(cuts.size()) + number(plan.entries.size()) + number(table.size()) + number(record_blocks.size());
  where.record_table = file.size();
  file += table;
  where.record_blocks.clear();
  for (std::size_t offset : record_block_offsets) where.record_blocks.push_back(file.size() + offset);
  file += record_blocks;
  return file;
}

}  // namespace mdict_test
