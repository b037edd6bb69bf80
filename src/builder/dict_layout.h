// Where each node and article record goes in the file, decided before a
// byte is written: the header, then the nodes, then the article records in
// the order given, then the entry table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/radix_tree.h"
#include "dictfile/header_info.h"

// How nodes are ordered. `pages` (the default) packs them into 4 KiB pages
// so that a lookup touches few; the others are plain orders to compare it
// with.
enum class NodeLayout { pages, depth_first, breadth_first };

constexpr std::int64_t PAGE_SIZE = 4096;

struct DictLayout {
  std::vector<std::uint32_t> node_order;    // nodes in file order
  std::vector<std::int32_t> node_offset;    // by node index; gaps between nodes hold zeros
  std::vector<std::int32_t> record_offset;  // by record
  FileRegion regions[REGION_COUNT];          // nodes, article records, entry table
  std::int64_t file_size = 0;
};

// Plans the file for the tree's nodes, the article records in
// `record_order` (record numbers below `record_limit`; `record_length`
// gives a record's text bytes), and an entry table of `entry_table_size`
// bytes. Throws BuildError when the file would pass 2^31 - 1 bytes, the
// largest offset.
DictLayout plan_layout(const RadixTree& tree, const std::vector<std::uint32_t>& record_order, std::size_t record_limit,
                       const std::function<std::uint32_t(std::uint32_t)>& record_length, std::int64_t entry_table_size,
                       NodeLayout order = NodeLayout::pages);

// Throws BuildError when a file of `size` bytes could not be addressed.
void check_fits(std::int64_t size);

// The 1024 header bytes: the mark "lexitab" and a NUL at 0..7, version 1.0
// at 10 and 11, the root offset at 12; every other byte is zero (the
// description is encoded into them once the file is written).
void encode_dict_header(unsigned char* header, std::int32_t root_offset);

// Appends the bytes of node n, its children's offsets taken from the layout.
void encode_node(const RadixTree& tree, std::uint32_t n, std::int32_t article_offset, const DictLayout& layout,
                 std::string& out);
