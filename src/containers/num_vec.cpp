/*
 * Reads number vectors with a bounds check and sorts them in place.
 */
#include "containers/num_vec.h"

#include <algorithm>

namespace korvelan {

int64_t NumVecDataAt(const NumVec& vec, uint64_t i) { return i < vec.size() ? vec[i] : 0; }

void NumVecSort(NumVec& vec) { std::sort(vec.begin(), vec.end()); }

}  // namespace korvelan
