// Damaged copies of a sound dictionary.
#include "damage.h"

#include <algorithm>
#include <random>

#include "dictfile/node_view.h"

namespace {

constexpr std::size_t kPage = 4096;

struct NodeSpot {
  std::int32_t offset;
  std::int32_t end;
  std::vector<std::int32_t> child_fields;  // where each child offset is stored
  std::vector<std::int32_t> ancestors;     // root first
};

// Every node of a sound file, by a walk from the root.
std::vector<NodeSpot> nodes_of(const std::string& bytes) {
  FileImage file{reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::int64_t>(bytes.size())};
  std::vector<NodeSpot> spots;
  std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> stack{{decode_i32le(file.data + HEADER_ROOT_OFFSET_AT), {}}};
  while (!stack.empty()) {
    auto [offset, ancestors] = stack.back();
    stack.pop_back();
    NodeView node;
    if (view_node(file, offset, &node) != NodeProblem::none) continue;
    NodeSpot spot{offset, offset + node.node_size, {}, ancestors};
    std::vector<std::int32_t> below = ancestors;
    below.push_back(offset);
    for (int i = 0; i < node.child_count; ++i) {
      spot.child_fields.push_back(offset + NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * i);
      stack.push_back({child_offset(node, i), below});
    }
    spots.push_back(spot);
  }
  return spots;
}

void put_i32(std::string& bytes, std::size_t at, std::int32_t value) {
  encode_i32le(reinterpret_cast<unsigned char*>(&bytes[at]), value);
}

}  // namespace

std::vector<Damaged> damage(const std::string& file, unsigned seed, std::size_t limit) {
  std::mt19937 random(seed);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::vector<Damaged> out;
  std::vector<NodeSpot> nodes = nodes_of(file);
  for (const NodeSpot& n : nodes) {
    for (std::int32_t cut : {n.offset, n.offset + 3, n.offset + NODE_HEAD_SIZE, n.end - 1}) {
      out.push_back({"cut at " + std::to_string(cut), file.substr(0, static_cast<std::size_t>(cut))});
    }
  }
  for (int i = 0; i < 60; ++i) {
    std::size_t cut = pick(file.size());
    out.push_back({"cut at random " + std::to_string(cut), file.substr(0, cut)});
  }
  for (int i = 0; i < 300; ++i) {
    std::string b = file;
    std::size_t at = pick(b.size());
    int bit = static_cast<int>(pick(8));
    b[at] = static_cast<char>(b[at] ^ (1 << bit));
    out.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(at), b});
  }
  for (std::size_t page = 0; page * kPage < file.size(); ++page) {
    std::string zeroed = file;
    std::fill(zeroed.begin() + static_cast<long>(page * kPage),
              zeroed.begin() + static_cast<long>(std::min(file.size(), (page + 1) * kPage)), '\0');
    out.push_back({"page " + std::to_string(page) + " zeroed", zeroed});
    if ((page + 1) * kPage < file.size()) {
      std::string twice = file;
      std::size_t n = std::min(kPage, file.size() - (page + 1) * kPage);
      twice.replace((page + 1) * kPage, n, file, page * kPage, n);
      out.push_back({"page " + std::to_string(page) + " written twice", twice});
    }
  }
  for (const NodeSpot& n : nodes) {
    for (std::int32_t field : n.child_fields) {
      std::string into_header = file;
      put_i32(into_header, static_cast<std::size_t>(field), static_cast<std::int32_t>(pick(DICT_HEADER_SIZE)));
      out.push_back({"child at " + std::to_string(field) + " into the header", into_header});
      if (!n.ancestors.empty()) {
        std::string back = file;
        std::int32_t ancestor = n.ancestors[pick(n.ancestors.size())];
        put_i32(back, static_cast<std::size_t>(field), ancestor);
        out.push_back({"child at " + std::to_string(field) + " back to " + std::to_string(ancestor), back});
      }
    }
    std::string article_in_header = file;
    put_i32(article_in_header, static_cast<std::size_t>(n.offset + NODE_ARTICLE_OFFSET_AT),
            static_cast<std::int32_t>(pick(DICT_HEADER_SIZE)));
    out.push_back({"article of " + std::to_string(n.offset) + " into the header", article_in_header});
  }
  if (out.size() > limit) {
    std::vector<Damaged> sample;
    for (std::size_t i = 0; i < limit; ++i) sample.push_back(std::move(out[i * out.size() / limit]));
    out.swap(sample);
  }
  return out;
}

std::string generated_tsv(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::string tsv;
  const char* syllables[] = {"ka", "ri", "to", "\xC3\xA9", "mu", "sa", "n", "lo"};
  for (int i = 0; i < count; ++i) {
    std::string word;
    int parts = 1 + static_cast<int>(random() % 4);
    for (int p = 0; p < parts; ++p) word += syllables[random() % 8];
    tsv += word + "\t" + std::string(20 + random() % 200, static_cast<char>('a' + random() % 26)) + "\n";
  }
  return tsv;
}

