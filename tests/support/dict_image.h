// Lays out dictionary files byte by byte for tests, so that malformed files
// can be made on purpose. Pieces are appended in order and each call
// returns the offset where its piece starts; build leaves first, then their
// parents, then point the header at the root.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "dictfile/byte_order.h"
#include "dictfile/format.h"

struct ImageChild {
  std::string label;
  std::int32_t offset;
};

class DictImage {
 public:
  explicit DictImage(std::uint8_t minor = 0, std::uint8_t major = 1)
      : bytes_(DICT_HEADER_SIZE, '\0') {
    bytes_[HEADER_VERSION_MINOR_AT] = static_cast<char>(minor);
    bytes_[HEADER_VERSION_MAJOR_AT] = static_cast<char>(major);
  }

  std::int32_t size() const { return static_cast<std::int32_t>(bytes_.size()); }
  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }

  void set_root(std::int32_t offset) { put_i32(HEADER_ROOT_OFFSET_AT, offset); }

  // An article record with the true length of `text`.
  std::int32_t article(std::string_view text) {
    return article_with_length(static_cast<std::int32_t>(text.size()), text);
  }

  // An article record whose length field says `length`, whatever follows.
  std::int32_t article_with_length(std::int32_t length, std::string_view text) {
    std::int32_t at = size();
    append_i32(length);
    bytes_.append(text);
    return at;
  }

  // A well-formed node: each label NUL-terminated, node_size exact.
  std::int32_t node(std::int32_t article_offset, const std::vector<ImageChild>& children = {}) {
    std::vector<std::int32_t> offsets;
    std::string labels;
    for (const auto& c : children) {
      offsets.push_back(c.offset);
      labels += c.label;
      labels.push_back('\0');
    }
    int size = NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * static_cast<int>(children.size()) +
               static_cast<int>(labels.size());
    return raw_node(static_cast<std::uint16_t>(size), article_offset,
                    static_cast<std::uint8_t>(children.size()), offsets, labels);
  }

  // A node written exactly as given, consistent or not.
  std::int32_t raw_node(std::uint16_t node_size, std::int32_t article_offset,
                        std::uint8_t child_count, const std::vector<std::int32_t>& offsets,
                        std::string_view label_bytes) {
    std::int32_t at = size();
    unsigned char head[NODE_HEAD_SIZE];
    encode_u16le(head + NODE_SIZE_AT, node_size);
    encode_i32le(head + NODE_ARTICLE_OFFSET_AT, article_offset);
    head[NODE_CHILD_COUNT_AT] = child_count;
    bytes_.append(reinterpret_cast<const char*>(head), NODE_HEAD_SIZE);
    for (std::int32_t o : offsets) append_i32(o);
    bytes_.append(label_bytes);
    return at;
  }

  void put_i32(std::int32_t at, std::int32_t value) {
    encode_i32le(reinterpret_cast<unsigned char*>(&bytes_[static_cast<std::size_t>(at)]), value);
  }

  void write(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  }

 private:
  void append_i32(std::int32_t v) {
    unsigned char b[4];
    encode_i32le(b, v);
    bytes_.append(reinterpret_cast<const char*>(b), 4);
  }

  std::string bytes_;
};
