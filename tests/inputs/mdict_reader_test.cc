// The MDict container reader: RIPEMD-128 against its authors' vectors,
// every layout the writer in tests/support makes read back as planned, and
// damaged files refused with where and what is wrong, before anything
// large is allocated.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "inputs/mdict.h"
#include "inputs/mdict_block.h"
#include "inputs/ripemd128.h"
#include "mdict_files.h"

namespace {

using namespace mdict_test;

std::string hex(const Ripemd128Digest& d) {
  std::string s;
  char two[3];
  for (auto b : d) {
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

// The vectors published with the algorithm.
TEST(Ripemd128, PublishedVectors) {
  std::string eight, million(1000000, 'a');
  for (int i = 0; i < 8; ++i) eight += "1234567890";
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "cdf26213a150dc3ecb610f18f6b38b46"},
      {"a", "86be7afa339d0fc7cfc785e72f578d33"},
      {"abc", "c14a12199c66e4ba84636b0f69144c77"},
      {"message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
      {"abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "a1aa0689d0fafa2ddc22e88b49133a06"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d1e959eb179c911faea4624c60c5c702"},
      {eight, "3f45ef194732c2dbb2c4a2c769795fa3"},
      {million, "4a7f5723f954eba1216c9d8f6320431f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(ripemd128(c.message.data(), c.message.size())), c.digest) << c.message.size() << " bytes";
  }
}

struct Read {
  std::vector<std::string> keys, records;
};

// Reads every key and record; records are also read again by place.
Read read_all(const std::string& bytes) {
  MdictFile file(mdict_bytes_in_memory(bytes));
  Read r;
  file.read_keys([&](const MdictKey& k) { r.keys.emplace_back(k.headword); });
  file.read_records([&](const MdictRecord& rec) {
    r.records.emplace_back(rec.text);
    std::string again;
    file.record_text(rec.at, rec.size, &again);
    EXPECT_EQ(again, rec.text) << "key #" << rec.key;
  });
  return r;
}

// Gives a plan's keys and records in an encoding.
Plan encoded(Plan p, const std::function<std::string(const std::string&)>& encode) {
  for (auto& [key, record] : p.entries) key = encode(key), record = encode(record);
  return p;
}

TEST(MdictReader, ReadsEveryLayout) {
  const std::string gbk_key = "\xD6\xD0\xCE\xC4", gbk_record = "<b>\xD6\xD0\xCE\xC4</b> \xBA\xBA\xD3\xEF";
  struct Case {
    const char* name;
    Plan plan;
    std::vector<std::string> keys, records;  // UTF-8; empty: the plan's own
  };
  std::vector<Case> cases;
  for (const char* version : {"2.0", "1.2"}) {
    for (Packing packing : {Packing::stored, Packing::zlib, Packing::lzo}) {
      if (!can_pack(packing)) continue;
      for (const char* encrypted : {"0", "2"}) {
        if (std::string(version) == "1.2" && std::string(encrypted) == "2") continue;
        Plan p;
        p.version = version, p.encrypted = encrypted;
        p.key_packing = p.record_packing = packing;
        cases.push_back({"UTF-8", p, {}, {}});
        Plan wide = encoded(p, utf16le);
        wide.encoding = "UTF-16";
        cases.push_back({"UTF-16", wide, {}, {}});
      }
    }
  }
  Plan plain;
  Plan one_block = plain;
  one_block.keys_per_block = 100, one_block.records_per_block = 100;
  cases.push_back({"one key block, one record block", one_block, {}, {}});
  Plan cut = plain;
  cut.record_block_bytes = 7;  // records run across blocks
  cases.push_back({"records across blocks", cut, {}, {}});
  Plan shared = plain;  // banana names apple's record, and has none of its own
  shared.entries[1].second.clear();
  shared.change_offsets = [](std::vector<std::uint64_t>& at) { at[1] = at[0]; };
  cases.push_back({"two keys, one record", shared, {},
                   {"<b>apple</b> A round fruit.", "<b>apple</b> A round fruit.", "@@@LINK=apple",
                    "A sweet fruit of a palm.", "Small dark berries."}});
  Plan gbk;
  gbk.encoding = "GBK", gbk.entries = {{gbk_key, gbk_record}, {"z", "x"}};
  Plan big5 = gbk;
  big5.encoding = "Big5", big5.entries = {{"\xA4\xA4\xA4\xE5", "<b>\xA4\xA4\xA4\xE5</b> \xBA~\xBBy"}};
  if (legacy_encodings_available()) {
    cases.push_back({"GBK", gbk, {"中文", "z"}, {"<b>中文</b> 汉语", "x"}});
    cases.push_back({"Big5", big5, {"中文"}, {"<b>中文</b> 漢語"}});
  }
  Plan emoji;
  emoji.encoding = "UTF-16";
  emoji.entries = {{utf16le("\xF0\x9F\x8D\x8E"), utf16le("red \xF0\x9F\x8D\x8E")}};
  cases.push_back({"UTF-16 beyond the BMP", emoji, {}, {}});

  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", version " + c.plan.version + ", Encrypted=" + c.plan.encrypted +
                 ", packing " + std::to_string(static_cast<int>(c.plan.record_packing)));
    Read r = read_all(mdict_bytes(c.plan));
    std::vector<std::string> keys = c.keys, records = c.records;
    for (const auto& [key, record] : Plan().entries) {
      if (c.keys.empty()) keys.push_back(key);
      if (c.records.empty()) records.push_back(record);
    }
    if (c.plan.entries.size() != Plan().entries.size() && c.keys.empty()) {
      keys = {"\xF0\x9F\x8D\x8E"}, records = {"red \xF0\x9F\x8D\x8E"};
    }
    EXPECT_EQ(r.keys, keys);
    EXPECT_EQ(r.records, records);
  }
}

TEST(MdictReader, Header) {
  Plan p;
  p.format = "Text";
  MdictFile file(mdict_bytes_in_memory(mdict_bytes(p)));
  EXPECT_FALSE(file.header().resources);
  EXPECT_TRUE(file.header().wide_numbers);
  EXPECT_TRUE(file.header().text_format);
  EXPECT_EQ(file.header().title, "Fruit");
  EXPECT_EQ(file.header().description, "Fruit &amp;amp; nuts");
  EXPECT_EQ(file.declared_keys(), 5u);
  p.resources = true, p.version = "1.2", p.encrypted = "0";
  MdictFile mdd(mdict_bytes_in_memory(mdict_bytes(p)));
  EXPECT_TRUE(mdd.header().resources);
  EXPECT_FALSE(mdd.header().wide_numbers);
}

// Big-endian numbers written over bytes of a file.
void put_be(std::string& bytes, std::uint64_t at, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((v >> (8 * (width - 1 - i))) & 0xFF);
}

// The key section's numbers (version 2.0) given anew, their checksum with them.
void put_key_number(std::string& bytes, const Layout& l, int which, std::uint64_t v) {
  put_be(bytes, l.key_section + 8 * which, v, 8);
  const auto* numbers = reinterpret_cast<const unsigned char*>(bytes.data() + l.key_section);
  put_be(bytes, l.key_section + 40, adler32_of(numbers, 40), 4);
}

// A zlib stream of `n` zero bytes.
Plan bomb_plan() {
  Plan p;
  p.entries = {{"zero", std::string(1 << 20, '0')}};
  return p;
}

TEST(MdictReader, RefusesDamagedFiles) {
  struct Case {
    const char* name;
    std::function<void(std::string&, const Layout&)> damage;
    std::string reason;                                // a part of the message
    std::function<std::uint64_t(const Layout&)> at;    // where the fault is said to lie
    Plan plan = Plan();
    bool zlib = false;                                 // the damage is to zlib data
  };
  auto at_zero = [](const Layout&) -> std::uint64_t { return 0; };
  auto record_table = [](const Layout& l) { return l.record_table; };
  std::vector<Case> cases = {
      {"too short", [](std::string& b, const Layout&) { b.resize(6); }, "too few for a header", at_zero},
      {"a header length past the end", [](std::string& b, const Layout&) { put_be(b, 0, 0x7FFFFFF0, 4); },
       "runs past the end of the file", at_zero},
      {"truncated in the record blocks",
       [](std::string& b, const Layout& l) { b.resize(l.record_blocks[1] + 3); },
       "the record blocks' ", [](const Layout& l) { return l.record_table + 32; }},
      {"truncated in the key blocks", [](std::string& b, const Layout& l) { b.resize(l.key_blocks[1]); },
       "the key blocks' ", [](const Layout& l) { return l.key_blocks[0]; }},
      {"a header checksum that does not match", [](std::string& b, const Layout&) { b[10] ^= 0x01; },
       "header checksum mismatch", [](const Layout& l) { return l.key_section - 4; }},
      {"key section numbers that do not match their checksum",
       [](std::string& b, const Layout& l) { b[l.key_section + 15] ^= 0x01; }, "checksum mismatch",
       [](const Layout& l) { return l.key_section + 40; }},
      {"a key count that lies", [](std::string& b, const Layout& l) { put_key_number(b, l, 1, 1u << 30); },
       "the section declares 1073741824", [](const Layout& l) { return l.key_index; }},
      {"a key block count that lies", [](std::string& b, const Layout& l) { put_key_number(b, l, 0, 1u << 30); },
       "runs past the end of the index", [](const Layout& l) { return l.key_index; }},
      {"a record count that lies", [](std::string& b, const Layout& l) { put_be(b, l.record_section + 8, 6, 8); },
       "declares 6 records for the 5 keys", [](const Layout& l) { return l.record_section; }},
      {"a record block's checksum that does not match",
       [](std::string& b, const Layout& l) { b[l.record_blocks[1] + 7] ^= 0x01; }, "record block #1: checksum mismatch",
       [](const Layout& l) { return l.record_blocks[1]; }},
      {"a record block of an unknown type", [](std::string& b, const Layout& l) { b[l.record_blocks[0]] = 7; },
       "record block #0: unknown block type 0x00000007", [](const Layout& l) { return l.record_blocks[0]; }},
      {"a record block that claims 4 GB",
       [](std::string& b, const Layout& l) { put_be(b, l.record_table + 8, 1ull << 32, 8); },
       "record block #0: a block said to decode to 4294967296 bytes, more than the 256 MiB", record_table},
      {"a record block that claims far more than its bytes expand to",
       [](std::string& b, const Layout& l) { put_be(b, l.record_table + 8, 100u << 20, 8); },
       "more than any of its compressions can expand it to", record_table},
      {"a stored size that lies", [](std::string& b, const Layout& l) { put_be(b, l.record_table, 9, 8); },
       "the record blocks take", record_table},
      {"a decoded size larger than the data gives",
       [](std::string& b, const Layout& l) { put_be(b, l.record_table + 24, 64, 8); },
       "record block #1: zlib data decodes to", [](const Layout& l) { return l.record_blocks[1]; }, Plan(), true},
      {"a decompression bomb: data that decodes past the declared size",
       [](std::string& b, const Layout& l) { put_be(b, l.record_table + 8, 4000, 8); },
       "record block #0: zlib data does not end within the 4000 bytes",
       [](const Layout& l) { return l.record_blocks[0]; }, bomb_plan(), true},
      {"a stored block shorter than its head", [](std::string& b, const Layout& l) { put_be(b, l.record_table, 4, 8); },
       "less than its 8-byte type and checksum", record_table},
  };
  Plan header_without_end;
  header_without_end.header = "<Dictionary GeneratedByEngineVersion=\"2.0\" Encoding=\"UTF-8\" ";
  cases.push_back({"a header that never ends", nullptr, "header: never ends",
                   [](const Layout&) -> std::uint64_t { return 4; }, header_without_end});
  Plan registered;
  registered.encrypted = "1";
  cases.push_back({"Encrypted=\"1\"", nullptr, "registration code", [](const Layout&) -> std::uint64_t { return 4; },
                   registered});
  Plan third;
  third.version = "3.0";
  cases.push_back({"version 3.0", nullptr, "(MDict 3), whose layout is not read",
                   [](const Layout&) -> std::uint64_t { return 4; }, third});
  Plan unknown;
  unknown.encoding = "KOI-9";
  cases.push_back({"an encoding nothing converts", nullptr, "encoding 'KOI-9'",
                   [](const Layout&) -> std::uint64_t { return 4; }, unknown});
  Plan backwards;
  backwards.change_offsets = [](std::vector<std::uint64_t>& at) { std::swap(at[2], at[3]); };
  cases.push_back({"records out of key order", nullptr, "lies before the record of the key before it",
                   [](const Layout& l) { return l.key_blocks[1]; }, backwards});
  Plan past;
  past.change_offsets = [](std::vector<std::uint64_t>& at) { at[4] = 1000; };
  cases.push_back({"a record past the records' end", nullptr, "key #4's record at 1000 lies past the end",
                   [](const Layout& l) { return l.record_section; }, past});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.zlib && !can_pack(Packing::zlib)) continue;  // this build writes no zlib data
    Layout layout;
    std::string bytes = mdict_bytes(c.plan, &layout);
    if (c.damage) c.damage(bytes, layout);
    try {
      read_all(bytes);
      ADD_FAILURE() << "read without complaint";
    } catch (const MdictError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_EQ(e.offset, c.at(layout)) << e.what();
    }
  }
}

}  // namespace
