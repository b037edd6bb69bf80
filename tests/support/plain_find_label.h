// The child label matcher as its contract states it, one byte at a time:
// labels tried in stored order, the first that is used up while every
// byte agreed, or inside which the string ends, wins. Tests and fuzzing
// hold the lookup's matcher, which passes over labels faster, to it.
#pragma once

#include <cstdint>

inline std::int32_t plain_find_label(const unsigned char* labels, int area_length, int child_count,
                                     const unsigned char* rest, std::int32_t rest_length,
                                     std::int32_t* matched_length) {
  int at = 0;
  int area = area_length > 0 ? area_length : 0;
  for (std::int32_t i = 0; i < child_count && at < area; ++i) {
    int j = 0;
    while (j < rest_length && at + j < area && labels[at + j] != 0 && labels[at + j] == rest[j]) ++j;
    bool used_up = at + j == area || labels[at + j] == 0;
    if (j == rest_length || used_up) {
      *matched_length = j;
      return i;
    }
    while (at < area && labels[at] != 0) ++at;
    ++at;  // past the NUL, or past the end when there was none
  }
  return -1;
}
