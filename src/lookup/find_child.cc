// The child label matcher: first label in stored order that fits wins.
#include "lookup/find_child.h"

std::int32_t find_child(const IndexNode* node, const unsigned char* rest, std::int32_t rest_length,
                        std::int32_t* matched_length) {
  return find_label(node->labels, label_area_length(node->node_size, node->child_count),
                    node->child_count, rest, rest_length, matched_length);
}

std::int32_t find_label(const unsigned char* labels, int area_length, int child_count,
                        const unsigned char* rest, std::int32_t rest_length, std::int32_t* matched_length) {
  const unsigned char* cursor = labels;
  const unsigned char* area_end = labels + (area_length > 0 ? area_length : 0);

  for (std::int32_t i = 0; i < child_count; ++i) {
    if (cursor >= area_end) return -1;  // the area holds no more labels

    // Most labels differ from the string in their first byte; such a label
    // (not empty, so that byte is not its NUL) is passed over at once.
    if (rest_length > 0 && cursor[0] != rest[0] && cursor[0] != 0) {
      const unsigned char* p = cursor + 1;
      while (p < area_end && *p != 0) ++p;
      cursor = p < area_end ? p + 1 : area_end;
      continue;
    }

    std::int32_t j = 0;
    bool differs = false;
    while (j < rest_length) {
      if (cursor + j == area_end || cursor[j] == 0) {
        *matched_length = j;  // the label is used up and all of it agreed
        return i;
      }
      if (cursor[j] != rest[j]) {
        differs = true;
        break;
      }
      ++j;
    }
    if (!differs) {
      *matched_length = rest_length;  // the search string ended inside the label
      return i;
    }

    // Past this label's NUL, scanning on from where the comparison stopped.
    const unsigned char* p = cursor + j;
    while (p < area_end && *p != 0) ++p;
    cursor = p < area_end ? p + 1 : area_end;
  }
  return -1;
}
