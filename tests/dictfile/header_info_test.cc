// The header's description: its bytes, its checksums, and files without one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dictfile/header_info.h"

namespace {

HeaderInfo sample_info() {
  HeaderInfo info{};
  info.ext_version = HEADER_EXT_VERSION;
  info.key_forms = KEY_EXACT | KEY_FOLDED;
  info.entry_count = 3;
  info.key_count = 5;
  info.article_count = 2;
  info.regions[REGION_NODES] = {1024, 300};
  info.regions[REGION_ARTICLES] = {1324, 77};
  info.regions[REGION_ENTRIES] = {1401, 60};
  info.checksums[REGION_NODES] = 0x0102030405060708ull;
  info.checksums[REGION_ARTICLES] = 0xF0E0D0C0B0A09080ull;
  info.checksums[REGION_ENTRIES] = 0x1122334455667788ull;
  std::strcpy(info.tool, "lexitab 0.1.0");
  std::strcpy(info.name, "fruit");
  std::strcpy(info.description, "A few fruits.");
  std::strcpy(info.language, "en");
  info.inflected_count = 42;
  return info;
}

TEST(HeaderInfo, RoundTripsAndLeavesTheLookupsFieldsAlone) {
  unsigned char header[DICT_HEADER_SIZE] = {};
  header[HEADER_VERSION_MAJOR_AT] = 1;
  encode_i32le(header + HEADER_ROOT_OFFSET_AT, 4096);
  encode_header_info(header, sample_info());
  EXPECT_EQ(header[HEADER_VERSION_MAJOR_AT], 1);
  EXPECT_EQ(header[HEADER_VERSION_MINOR_AT], 0);
  EXPECT_EQ(decode_i32le(header + HEADER_ROOT_OFFSET_AT), 4096);
  EXPECT_EQ(std::memcmp(header, "lexitab", 8), 0);
  // Little-endian on every host: the low byte first.
  EXPECT_EQ(header[HEADER_CHECKSUMS_AT], 0x08);
  EXPECT_EQ(header[HEADER_CHECKSUMS_AT + 7], 0x01);

  HeaderInfo back;
  ASSERT_EQ(decode_header_info(header, &back), HeaderInfoProblem::none);
  HeaderInfo want = sample_info();
  EXPECT_EQ(back.key_forms, want.key_forms);
  EXPECT_EQ(back.key_count, 5u);
  for (int r = 0; r < REGION_COUNT; ++r) {
    EXPECT_EQ(back.regions[r].offset, want.regions[r].offset) << REGION_NAMES[r];
    EXPECT_EQ(back.regions[r].length, want.regions[r].length) << REGION_NAMES[r];
    EXPECT_EQ(back.checksums[r], want.checksums[r]) << REGION_NAMES[r];
  }
  EXPECT_STREQ(back.name, "fruit");
  EXPECT_STREQ(back.description, "A few fruits.");
}

TEST(HeaderInfo, ZerosMeanNoDescriptionAndAFlippedByteIsCaught) {
  unsigned char header[DICT_HEADER_SIZE] = {};
  HeaderInfo info;
  EXPECT_EQ(decode_header_info(header, &info), HeaderInfoProblem::no_description);
  encode_u16le(header + HEADER_EXT_VERSION_AT, 7);
  EXPECT_EQ(decode_header_info(header, &info), HeaderInfoProblem::unknown_version);

  const int described[] = {HEADER_KEY_FORMS_AT, HEADER_CHECKSUMS_AT, HEADER_NAME_AT, HEADER_ROOT_OFFSET_AT,
                           HEADER_DESCRIPTION_AT + HEADER_DESCRIPTION_SIZE - 1, HEADER_SELF_CHECKSUM_AT + 7};
  for (int at : described) {
    encode_header_info(header, sample_info());
    header[at] ^= 0x10;
    EXPECT_EQ(decode_header_info(header, &info), HeaderInfoProblem::bad_self_checksum) << "byte " << at;
  }
}

// The layout another writer follows, byte by byte, as the manual gives it.
TEST(HeaderInfo, FieldsLieWhereTheManualSays) {
  unsigned char header[DICT_HEADER_SIZE] = {};
  encode_header_info(header, sample_info());
  struct Field {
    int at;
    std::uint64_t value;
    int size;
  } fields[] = {
      {8, HEADER_EXT_VERSION, 2}, {16, KEY_EXACT | KEY_FOLDED, 4}, {20, 3, 4},   {24, 5, 4},   {28, 2, 4},
      {32, 1024, 4},              {36, 300, 4},                    {40, 1324, 4}, {44, 77, 4}, {48, 1401, 4},
      {52, 60, 4},                {56, 0x0102030405060708ull, 8},  {64, 0xF0E0D0C0B0A09080ull, 8},
      {72, 0x1122334455667788ull, 8}, {1012, 42, 4},
  };
  for (const Field& f : fields) {
    std::uint64_t v = 0;
    for (int i = f.size - 1; i >= 0; --i) v = (v << 8) | header[f.at + i];
    EXPECT_EQ(v, f.value) << "field at " << f.at;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + 80)), "lexitab 0.1.0");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + 112)), "fruit");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + 240)), "A few fruits.");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + 1000)), "en");
  EXPECT_EQ(decode_u64le(header + 1016), checksum_of(header, 1016));
}

TEST(HeaderInfo, LongTextIsCutAtACharacterBoundary) {
  HeaderInfo info = sample_info();
  // 127 ASCII bytes, then a two-byte character that would straddle the end.
  std::string name(HEADER_NAME_SIZE - 1, 'a');
  name += "\xC3\xA9";
  set_header_text(info.name, HEADER_NAME_SIZE, name.c_str());
  unsigned char header[DICT_HEADER_SIZE] = {};
  encode_header_info(header, info);
  HeaderInfo back;
  ASSERT_EQ(decode_header_info(header, &back), HeaderInfoProblem::none);
  EXPECT_EQ(std::string(back.name), std::string(HEADER_NAME_SIZE - 1, 'a'));
}

TEST(RegionChecksum, IsXxh64AndPiecesAgreeWithTheWhole) {
  EXPECT_EQ(checksum_of("", 0), 0xEF46DB3751D8E999ull);  // XXH64 of nothing, seed 0
  std::string text(10000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 131 + 7);
  RegionChecksum sum;
  checksum_start(&sum);
  for (std::size_t at = 0; at < text.size(); at += 333) {
    checksum_add(&sum, text.data() + at, std::min<std::size_t>(333, text.size() - at));
  }
  EXPECT_EQ(checksum_end(&sum), checksum_of(text.data(), text.size()));
}

// Files written before the language was recorded keep their whole
// description, and read as saying no language; version 3 takes the
// description's last 16 bytes for the key list, and version 2 files keep
// them as description.
TEST(HeaderInfo, VersionOneHasTheLongerDescriptionAndNoLanguage) {
  HeaderInfo info = sample_info();
  info.ext_version = 1;
  std::string text(HEADER_V1_DESCRIPTION_SIZE, 'd');
  set_header_text(info.description, HEADER_V1_DESCRIPTION_SIZE, text.c_str());
  unsigned char header[DICT_HEADER_SIZE] = {};
  encode_header_info(header, info);
  HeaderInfo back;
  ASSERT_EQ(decode_header_info(header, &back), HeaderInfoProblem::none);
  EXPECT_EQ(std::string(back.description), text);
  EXPECT_EQ(std::string(back.language), "");
  EXPECT_EQ(back.inflected_count, 0u);
  // The same text in version 2 is cut where the language begins.
  info.ext_version = 2;
  encode_header_info(header, info);
  ASSERT_EQ(decode_header_info(header, &back), HeaderInfoProblem::none);
  EXPECT_EQ(std::string(back.description), std::string(HEADER_DESCRIPTION_SIZE, 'd'));
  EXPECT_EQ(std::string(back.language), "en");
  EXPECT_EQ(described_regions(back), REGION_COUNT);
  EXPECT_EQ(back.regions[REGION_KEY_LIST].length, 0);
  EXPECT_EQ(header[HEADER_KEY_LIST_AT], 'd') << "version 2: still the description";
  // Version 3: the key list's extent and checksum, little-endian, after a
  // shorter description.
  info.ext_version = HEADER_EXT_VERSION_KEY_LIST;
  info.regions[REGION_KEY_LIST] = {1461, 0x0A0B0C};
  info.checksums[REGION_KEY_LIST] = 0x8877665544332211ull;
  encode_header_info(header, info);
  ASSERT_EQ(decode_header_info(header, &back), HeaderInfoProblem::none);
  EXPECT_EQ(std::string(back.description), std::string(HEADER_V3_DESCRIPTION_SIZE, 'd'));
  EXPECT_EQ(std::string(back.language), "en");
  EXPECT_EQ(back.inflected_count, 42u);
  ASSERT_EQ(described_regions(back), REGION_SLOTS);
  EXPECT_EQ(back.regions[REGION_KEY_LIST].offset, 1461);
  EXPECT_EQ(back.regions[REGION_KEY_LIST].length, 0x0A0B0C);
  EXPECT_EQ(back.checksums[REGION_KEY_LIST], 0x8877665544332211ull);
  EXPECT_EQ(header[984], 0xB5);  // 1461, low byte first
  EXPECT_EQ(header[988], 0x0C);
  EXPECT_EQ(header[992], 0x11);
  EXPECT_EQ(header[999], 0x88);
  EXPECT_EQ(back.regions[REGION_ENTRIES].offset, 1401);
}

}  // namespace
