// The pointer vector: the object behind a QKVoidVec handle, and the pointer lists the graph
// hands to its callers.
#ifndef KORVELAN_CONTAINERS_VOID_VEC_H_
#define KORVELAN_CONTAINERS_VOID_VEC_H_

#include <cstdint>
#include <vector>

namespace korvelan {

// A plain growable array of pointer values in insertion order. The values belong to the
// caller: the vector never reads through them, copies or frees what they point to. A handle is
// the address of the vector itself (`new VoidVec`, released by `delete`). Not locked: one thread
// at a time per vector.
using VoidVec = std::vector<void*>;

// A caller's ordering of two stored pointer values: non-zero when `a` goes before `b`.
using VoidLess = int32_t (*)(void* a, void* b);

// Element `i`, or null when `i` is not below the count.
void* VoidVecDataAt(const VoidVec& vec, uint64_t i);

// The last element, or null when the vector is empty; removed afterwards when `pop` is true.
void* VoidVecDataLast(VoidVec& vec, bool pop);

// Sorts `vec` by `less`. Every pointer-vector sort of the process runs under one process-wide
// mutex, so `less` must not sort a pointer vector itself. Stays inside the vector and ends
// whatever `less` returns; the order is only meaningful for a strict weak ordering.
void VoidVecSort(VoidVec& vec, VoidLess less);

}  // namespace korvelan

#endif  // KORVELAN_CONTAINERS_VOID_VEC_H_
