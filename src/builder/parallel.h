// Work shared with a second thread, where the machine has a core to spare:
// the build's large sorts and passes. The results are the same as on one
// thread, byte for byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/cores.h"

// Whether a second thread is worth starting for `n` items of work.
inline bool worth_a_second_thread(std::size_t n) {
  return n >= (std::size_t{1} << 16) && usable_threads() >= 2;
}

// Runs first() and second() at once, the second on a thread of its own.
// What the second throws is thrown after both end (what the first throws
// comes first).
template <class First, class Second>
void at_once(First first, Second second) {
  std::exception_ptr failed;
  std::thread helper([&] {
    try {
      second();
    } catch (...) {
      failed = std::current_exception();
    }
  });
  try {
    first();
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  if (failed) std::rethrow_exception(failed);
}

// work(first, last) over [0, n): the two halves at once where a second
// core is there.
template <class Work>
void in_two_halves(std::size_t n, Work work) {
  if (!worth_a_second_thread(n)) {
    work(std::size_t{0}, n);
    return;
  }
  at_once([&] { work(std::size_t{0}, n / 2); }, [&] { work(n / 2, n); });
}

// std::sort, in two parts sorted at once: each half is split around a
// pivot (the median of a sample) at once, the parts below it are brought
// together, then the parts below and above it are sorted at once. `less`
// must be a strict weak order that throws nothing; equal items keep no
// order, as with std::sort.
template <class It, class Less>
void parallel_sort(It first, It last, Less less) {
  auto n = static_cast<std::size_t>(last - first);
  if (!worth_a_second_thread(n)) {
    std::sort(first, last, less);
    return;
  }
  using Item = typename std::iterator_traits<It>::value_type;
  constexpr std::size_t SAMPLE = 127;
  std::vector<Item> sample;
  sample.reserve(SAMPLE);
  for (std::size_t k = 0; k < SAMPLE; ++k) sample.push_back(first[static_cast<std::ptrdiff_t>(k * n / SAMPLE)]);
  std::nth_element(sample.begin(), sample.begin() + SAMPLE / 2, sample.end(), less);
  const Item pivot = sample[SAMPLE / 2];
  auto below = [&](const Item& x) { return less(x, pivot); };
  It middle = first + static_cast<std::ptrdiff_t>(n / 2), low_end, high_end;
  at_once([&] { low_end = std::partition(first, middle, below); },
          [&] { high_end = std::partition(middle, last, below); });
  It split = std::rotate(low_end, middle, high_end);
  at_once([&] { std::sort(first, split, less); }, [&] { std::sort(split, last, less); });
}
