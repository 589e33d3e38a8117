// An in-place comparison sort that stays safe with a caller's comparison function.
#ifndef KORVELAN_CONTAINERS_GUARDED_SORT_H_
#define KORVELAN_CONTAINERS_GUARDED_SORT_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

namespace korvelan::detail {

// One range of GuardedSort, `depth` partitions away from its heapsort fallback.
template <class T, class Less>
void GuardedSortPart(T* first, T* last, Less& less, int depth) {
  constexpr std::ptrdiff_t kShortRun = 16;
  auto insertionSort = [&less](T* lo, T* hi) {
    for (T* i = lo + 1; i < hi; ++i) {
      T v = std::move(*i);
      T* j = i;
      for (; j > lo && less(v, *(j - 1)); --j) *j = std::move(*(j - 1));
      *j = std::move(v);
    }
  };
  auto sort3 = [&less](T& a, T& b, T& c) {
    using std::swap;
    if (less(b, a)) swap(a, b);
    if (less(c, b)) swap(b, c);
    if (less(b, a)) swap(a, b);
  };
  while (last - first > kShortRun) {
    if (depth-- == 0) {
      // The heap functions index only inside [first, last), whatever the comparison says.
      std::make_heap(first, last, less);
      std::sort_heap(first, last, less);
      return;
    }
    using std::swap;
    T* mid = first + (last - first) / 2;
    sort3(*(first + 1), *mid, *(last - 1));
    swap(*first, *mid);  // the median becomes the pivot at *first
    T* i = first + 1;
    T* j = last - 1;
    for (;;) {
      while (i <= j && less(*i, *first)) ++i;
      while (i <= j && less(*first, *j)) --j;
      if (i >= j) break;
      swap(*i, *j);
      ++i;
      --j;
    }
    // j >= first: [first + 1, j] holds no element ordered after the pivot, (j, last) none before.
    swap(*first, *j);
    // Recurse into the shorter side and loop on the longer one: the stack stays logarithmic.
    if (j - first < last - (j + 1)) {
      GuardedSortPart(first, j, less, depth);
      first = j + 1;
    } else {
      GuardedSortPart(j + 1, last, less, depth);
      last = j;
    }
  }
  if (last - first > 1) insertionSort(first, last);
}

// Sorts [first, last) by `less` (introsort: median-of-three quicksort, heapsort past a depth
// limit, insertion sort for short runs). std::sort may walk off the range when the comparison
// is not a strict weak ordering; here every scan is bounded by the range, so a caller's broken
// comparison gives some order but never reads or writes outside it, and every call ends. Not
// stable.
template <class T, class Less>
void GuardedSort(T* first, T* last, Less less) {
  if (last - first < 2) return;
  GuardedSortPart(first, last, less, 2 * std::bit_width(static_cast<size_t>(last - first)));
}

}  // namespace korvelan::detail

#endif  // KORVELAN_CONTAINERS_GUARDED_SORT_H_
