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
  info.node_region = {1024, 300};
  info.article_region = {1324, 77};
  info.node_checksum = 0x0102030405060708ull;
  info.article_checksum = 0xF0E0D0C0B0A09080ull;
  std::strcpy(info.tool, "lexitab 0.1.0");
  std::strcpy(info.name, "fruit");
  std::strcpy(info.description, "A few fruits.");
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
  EXPECT_EQ(header[HEADER_NODE_CHECKSUM_AT], 0x08);
  EXPECT_EQ(header[HEADER_NODE_CHECKSUM_AT + 7], 0x01);

  HeaderInfo back;
  ASSERT_EQ(decode_header_info(header, &back), HeaderInfoProblem::none);
  HeaderInfo want = sample_info();
  EXPECT_EQ(back.key_forms, want.key_forms);
  EXPECT_EQ(back.key_count, 5u);
  EXPECT_EQ(back.article_region.offset, 1324);
  EXPECT_EQ(back.article_region.length, 77);
  EXPECT_EQ(back.article_checksum, want.article_checksum);
  EXPECT_STREQ(back.name, "fruit");
  EXPECT_STREQ(back.description, "A few fruits.");
}

TEST(HeaderInfo, ZerosMeanNoDescriptionAndAFlippedByteIsCaught) {
  unsigned char header[DICT_HEADER_SIZE] = {};
  HeaderInfo info;
  EXPECT_EQ(decode_header_info(header, &info), HeaderInfoProblem::no_description);
  encode_u16le(header + HEADER_EXT_VERSION_AT, 7);
  EXPECT_EQ(decode_header_info(header, &info), HeaderInfoProblem::unknown_version);

  const int described[] = {HEADER_KEY_FORMS_AT, HEADER_NODE_CHECKSUM_AT, HEADER_NAME_AT,
                           HEADER_DESCRIPTION_AT + HEADER_DESCRIPTION_SIZE - 1, HEADER_SELF_CHECKSUM_AT + 7};
  for (int at : described) {
    encode_header_info(header, sample_info());
    header[at] ^= 0x10;
    EXPECT_EQ(decode_header_info(header, &info), HeaderInfoProblem::bad_self_checksum) << "byte " << at;
  }
}

TEST(HeaderInfo, LongTextIsCutAtACharacterBoundary) {
  HeaderInfo info = sample_info();
  // 127 ASCII bytes, then a two-byte character that would straddle the end.
  std::string name(HEADER_NAME_SIZE - 1, 'a');
  name += "\xC3\xA9";
  std::strcpy(info.name, name.c_str());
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

}  // namespace
