#include "containers/void_vec.h"

#include <mutex>

#include "containers/guarded_sort.h"

namespace korvelan {
namespace {

// Serialises every pointer-vector sort of the process, so that SortCallback always holds the
// callback of the sort that reads it. Constant-initialised: it exists before any export runs.
std::mutex SortMutex;

// The comparison of the sort in progress; written and read only while SortMutex is held.
VoidLess SortCallback = nullptr;

}  // namespace

void* VoidVecDataAt(const VoidVec& vec, uint64_t i) { return i < vec.size() ? vec[i] : nullptr; }

void* VoidVecDataLast(VoidVec& vec, bool pop) {
  if (vec.empty()) return nullptr;
  void* last = vec.back();
  if (pop) vec.pop_back();
  return last;
}

void VoidVecSort(VoidVec& vec, VoidLess less) {
  std::lock_guard<std::mutex> lock(SortMutex);
  SortCallback = less;
  detail::GuardedSort(vec.data(), vec.data() + vec.size(),
                      [](void* a, void* b) { return SortCallback(a, b) != 0; });
}

}  // namespace korvelan
