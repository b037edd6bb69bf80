// A canonical radix tree for a set of keys, laid out byte by byte: children
// with distinct first bytes in byte order, as lexitab build makes them, for
// tests that need a real tree without the builder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dict_image.h"

namespace trie_image_detail {

// Writes the subtree of the keys in [first, last), which all begin with the
// first `depth` bytes, and returns its node's offset.
inline std::int32_t write_subtree(DictImage& image, const std::map<std::string, std::int32_t>& articles,
                                  std::map<std::string, std::int32_t>::const_iterator first,
                                  std::map<std::string, std::int32_t>::const_iterator last, std::size_t depth) {
  std::int32_t article = 0;
  if (first != last && first->first.size() == depth) article = (first++)->second;
  std::vector<ImageChild> children;
  while (first != last) {
    unsigned char byte = static_cast<unsigned char>(first->first[depth]);
    auto group_end = first;
    while (group_end != last && static_cast<unsigned char>(group_end->first[depth]) == byte) ++group_end;
    // The label runs as far as every key of the group agrees.
    std::size_t end = depth + 1;
    for (;; ++end) {
      bool agree = true;
      for (auto it = first; it != group_end && agree; ++it) {
        agree = it->first.size() > end && it->first[end] == first->first[end];
      }
      if (!agree) break;
    }
    children.push_back({first->first.substr(depth, end - depth), write_subtree(image, articles, first, group_end, end)});
    first = group_end;
  }
  return image.node(article, children);
}

}  // namespace trie_image_detail

// The keys (no NUL bytes, labels under 65 KiB) and their articles, as a file.
inline DictImage trie_image(const std::map<std::string, std::string>& entries) {
  DictImage image;
  std::map<std::string, std::int32_t> articles;
  for (const auto& [key, text] : entries) articles[key] = image.article(text);
  image.set_root(trie_image_detail::write_subtree(image, articles, articles.begin(), articles.end(), 0));
  return image;
}
