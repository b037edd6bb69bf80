// The child label matcher on arbitrary label areas and rests. Input: a
// child count, a rest length, the rest, then the label area. The area sits
// in a buffer of exactly its size, so a read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dictfile/node_view.h"
#include "lookup/find_child.h"
#include "plain_find_label.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  int child_count = data[0];
  std::size_t rest_length = data[1];
  if (size - 2 < rest_length) return 0;
  std::vector<unsigned char> rest(data + 2, data + 2 + rest_length);
  std::vector<unsigned char> area(data + 2 + rest_length, data + size);
  int area_length = static_cast<int>(area.size());
  if (area_length > LABEL_AREA_SIZE) return 0;
  if (rest.empty()) rest.push_back('a');  // the lookup never asks with nothing left

  std::int32_t matched = -7;
  std::int32_t index = find_label(area.data(), area_length, child_count, rest.data(),
                                  static_cast<std::int32_t>(rest.size()), &matched);
  // The same choice as the plain scan of the contract.
  std::int32_t plain_matched = -7;
  if (plain_find_label(area.data(), area_length, child_count, rest.data(), static_cast<std::int32_t>(rest.size()),
                       &plain_matched) != index ||
      plain_matched != matched) {
    std::abort();
  }
  if (index < -1 || index >= child_count) std::abort();
  if (index == -1) {
    if (matched != -7) std::abort();  // untouched when nothing fits
    return 0;
  }
  if (matched < 0 || matched > static_cast<std::int32_t>(rest.size())) std::abort();

  // The chosen label agrees with the rest for every matched byte, and either
  // the rest or the label was used up there.
  NodeView node{};
  node.child_count = static_cast<std::uint8_t>(child_count);
  node.labels = area.data();
  node.label_area = area_length;
  std::vector<LabelSpan> labels = node_labels(node);
  if (index >= static_cast<std::int32_t>(labels.size())) std::abort();
  const LabelSpan& l = labels[static_cast<std::size_t>(index)];
  if (matched > l.length || std::memcmp(l.bytes, rest.data(), static_cast<std::size_t>(matched)) != 0) std::abort();
  if (matched != static_cast<std::int32_t>(rest.size()) && matched != l.length) std::abort();
  // No earlier label fits.
  for (std::int32_t j = 0; j < index; ++j) {
    const LabelSpan& e = labels[static_cast<std::size_t>(j)];
    std::size_t common = std::min<std::size_t>(static_cast<std::size_t>(e.length), rest.size());
    if (std::memcmp(e.bytes, rest.data(), common) == 0) std::abort();
  }

  // The record-based entry point decides the same.
  if (NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * child_count + area_length <= MAX_NODE_SIZE) {
    static IndexNode record;
    record.child_count = static_cast<std::uint8_t>(child_count);
    record.node_size = static_cast<std::uint16_t>(NODE_HEAD_SIZE + CHILD_OFFSET_SIZE * child_count + area_length);
    std::memcpy(record.labels, area.data(), area.size());
    std::int32_t again = -7;
    if (find_child(&record, rest.data(), static_cast<std::int32_t>(rest.size()), &again) != index || again != matched) {
      std::abort();
    }
  }
  return 0;
}
