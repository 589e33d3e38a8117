// The number vector: the object behind a QKNumVec handle, and the number lists the graph hands
// to its callers.
#ifndef KORVELAN_CONTAINERS_NUM_VEC_H_
#define KORVELAN_CONTAINERS_NUM_VEC_H_

#include <cstdint>
#include <vector>

namespace korvelan {

// A plain growable array of signed 64-bit numbers in insertion order. A handle is the address
// of the vector itself (`new NumVec`, released by `delete`). Not locked: one thread at a time
// per vector.
using NumVec = std::vector<int64_t>;

// Element `i`, or 0 when `i` is not below the count.
int64_t NumVecDataAt(const NumVec& vec, uint64_t i);

// Sorts ascending by signed value.
void NumVecSort(NumVec& vec);

}  // namespace korvelan

#endif  // KORVELAN_CONTAINERS_NUM_VEC_H_
