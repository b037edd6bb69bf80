// MDict files made byte by byte for tests and the benchmark: a plan of
// keys and records, laid out as a version 2.0 or 1.2 file with stored,
// zlib or LZO blocks and the key index encrypted or not, and where each
// part lies, so that a test can damage it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mdict_test {

enum class Packing { stored, lzo, zlib };  // the block types 0, 1, 2

struct Plan {
  std::string version = "2.0";      // GeneratedByEngineVersion: "2.0", or "1.2" for 4-byte numbers
  std::string encoding = "UTF-8";   // the Encoding attribute; keys and records are given in it
  std::string encrypted = "2";      // the Encrypted attribute; "2" encrypts the key index
  std::string format = "Html";
  std::string title = "Fruit";      // attributes as written (XML references stand)
  std::string description = "Fruit &amp;amp; nuts";
  bool resources = false;           // <Library_Data> (an .mdd) instead of <Dictionary>
  std::string header;               // when not empty: the header's text instead (UTF-8; written as UTF-16LE)
  Packing index_packing = Packing::zlib, key_packing = Packing::zlib, record_packing = Packing::zlib;
  std::size_t keys_per_block = 2;
  std::size_t records_per_block = 3;
  std::size_t record_block_bytes = 0;  // when not 0: blocks of this many bytes, records cut across them
  // Changes the record offsets the keys give (by key) before they are written.
  std::function<void(std::vector<std::uint64_t>&)> change_offsets;
  // Keys and their records (without the terminating NUL), in file order.
  std::vector<std::pair<std::string, std::string>> entries = {
      {"apple", "<b>apple</b> A round fruit."},
      {"banana", "A long <i>yellow</i> fruit."},
      {"cherry", "@@@LINK=apple"},
      {"date", "A sweet fruit of a palm."},
      {"elderberry", "Small dark berries."}};
};

// Where the parts of a file lie, as offsets into its bytes.
struct Layout {
  std::uint64_t key_section = 0;  // the key section's numbers
  std::uint64_t key_index = 0;
  std::vector<std::uint64_t> key_blocks;
  std::uint64_t record_section = 0;  // the record section's numbers
  std::uint64_t record_table = 0;
  std::vector<std::uint64_t> record_blocks;
};

// The file's bytes. A packing this build cannot make (no zlib or liblzo2
// in the tests) is written stored.
std::string mdict_bytes(const Plan& plan, Layout* layout = nullptr);

// Whether blocks of that packing can be written here.
bool can_pack(Packing packing);

// UTF-8 text in UTF-16LE, for plans of Encoding="UTF-16".
std::string utf16le(const std::string& utf8);

// Big-endian numbers, as the file stores them.
std::string be32(std::uint32_t v);
std::string be64(std::uint64_t v);

}  // namespace mdict_test
