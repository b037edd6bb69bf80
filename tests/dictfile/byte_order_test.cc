// The file's integers are little-endian whatever the host: these pin the
// exact bytes, so a host-order read or a sign slip shows.
#include "dictfile/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dictfile/format.h"

TEST(ByteOrder, DecodesLittleEndianWhateverTheHost) {
  const unsigned char b[] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(decode_u16le(b), 0x0201);
  EXPECT_EQ(decode_i32le(b), 0x04030201);
}

TEST(ByteOrder, SignedFieldsKeepTheirSignAndExtremes) {
  struct Case {
    unsigned char bytes[4];
    std::int32_t value;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0x7F}, 2147483647},
      {{0x00, 0x00, 0x00, 0x80}, -2147483647 - 1},
      {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {{0xFE, 0xFF, 0xFF, 0x7F}, 2147483646},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_i32le(c.bytes), c.value);
    unsigned char round[4];
    encode_i32le(round, c.value);
    EXPECT_EQ(0, std::memcmp(round, c.bytes, 4)) << c.value;
  }
  unsigned char u[2];
  encode_u16le(u, 0xFFFE);
  EXPECT_EQ(u[0], 0xFE);
  EXPECT_EQ(u[1], 0xFF);
  EXPECT_EQ(decode_u16le(u), 65534);
}

TEST(Format, HeaderAndNodeHeadDecodeFromTheirPositions) {
  DictHeader h{};
  h.raw[10] = 0;
  h.raw[11] = 1;
  h.raw[12] = 0x78;
  h.raw[13] = 0x56;
  h.raw[14] = 0x34;
  h.raw[15] = 0x12;
  decode_header(&h);
  EXPECT_EQ(h.version_minor, 0);
  EXPECT_EQ(h.version_major, 1);
  EXPECT_EQ(h.root_offset, 0x12345678);

  const unsigned char head[] = {0x34, 0x12, 0x04, 0x03, 0x02, 0x81, 0xFE};
  static IndexNode node;
  decode_node_head(head, &node);
  EXPECT_EQ(node.node_size, 0x1234);
  EXPECT_EQ(node.article_offset, static_cast<std::int32_t>(0x81020304u));
  EXPECT_EQ(node.child_count, 0xFE);
  EXPECT_EQ(label_area_length(0x1234, 0xFE), 0x1234 - 7 - 4 * 0xFE);
  EXPECT_LT(label_area_length(10, 1), 0);
}
