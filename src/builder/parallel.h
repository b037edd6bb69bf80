// Work shared with a second thread, where the machine has a core to spare:
// the build's large sorts and its derivation of keys. The results are the
// same as on one thread, byte for byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>

#include "platform/cores.h"

// Whether a second thread is worth starting for `n` items of work.
inline bool worth_a_second_thread(std::size_t n) {
  return n >= (std::size_t{1} << 16) && usable_threads() >= 2;
}

// std::sort, the two halves sorted at once, then merged. `less` must be a
// strict weak order that throws nothing; equal items keep no order, as
// with std::sort.
template <class It, class Less>
void parallel_sort(It first, It last, Less less) {
  auto n = static_cast<std::size_t>(last - first);
  if (!worth_a_second_thread(n)) {
    std::sort(first, last, less);
    return;
  }
  It middle = first + static_cast<std::ptrdiff_t>(n / 2);
  std::thread helper([&] { std::sort(first, middle, less); });
  std::sort(middle, last, less);
  helper.join();
  std::inplace_merge(first, middle, last, less);
}
