// The string vector: the object behind a QKStrVec handle.
#ifndef KORVELAN_CONTAINERS_STR_VEC_H_
#define KORVELAN_CONTAINERS_STR_VEC_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvelan {

// A plain growable array of UTF-16 texts in insertion order, each the vector's own copy (no
// element holds a NUL unit). A handle is the address of the vector itself (`new StrVec`,
// released by `delete`). Not locked: one thread at a time per vector.
using StrVec = std::vector<std::u16string>;

// Whether some element equals `text` exactly.
bool StrVecContains(const StrVec& vec, std::u16string_view text);

// Whether some element equals `text` when the ASCII letters are folded.
bool StrVecContainsCI(const StrVec& vec, std::u16string_view text);

// Removes the first element that equals `text` exactly; false when there is none.
bool StrVecErase(StrVec& vec, std::u16string_view text);

// Copies element `i` into the calling thread's result buffer and returns it NUL-terminated;
// null, buffer untouched, when `i` is not below the count. The text stays valid until the same
// thread's next StrVecDataAt or StrVecDataLast on any vector, or the thread's end.
const char16_t* StrVecDataAt(const StrVec& vec, uint64_t i);

// StrVecDataAt of the last element (null for an empty vector), which is then removed when
// `pop` is true; the returned copy outlives the removal.
const char16_t* StrVecDataLast(StrVec& vec, bool pop);

// Sorts by code units: unit by unit as unsigned 16-bit numbers, a proper prefix first.
void StrVecSort(StrVec& vec);

// Replaces the contents by the pieces of `text` between the non-overlapping occurrences of
// `sep`, searched left to right; a trailing separator adds nothing behind it, an empty `text`
// gives no element and an empty `sep` is never found. Returns the new count.
uint64_t StrVecFromSplit(StrVec& vec, std::u16string_view text, std::u16string_view sep);

}  // namespace korvelan

#endif  // KORVELAN_CONTAINERS_STR_VEC_H_
