// The QKVoidVec, QKNumVec and QKStrVec exports: thin C wrappers over the plain vectors.
#include <cstdint>

#include "common/c_boundary.h"
#include "containers/num_vec.h"
#include "containers/str_vec.h"
#include "containers/void_vec.h"
#include "korvelan/export.h"
#include "wrapqk.h"

using korvelan::NumVec;
using korvelan::StrVec;
using korvelan::VoidVec;
using korvelan::detail::Guard;
using korvelan::detail::GuardVoid;

namespace {

using Voids = korvelan::detail::Handle<VoidVec>;
using Nums = korvelan::detail::Handle<NumVec>;
using Strs = korvelan::detail::Handle<StrVec>;

}  // namespace

extern "C" {

/* Pointer vector */

KORVELAN_EXPORT void* QKVoidVecCreate(void) { return Voids::New(); }

// Growing the vector may throw, and the guard keeps that from reaching the C caller. A failed add
// leaves the vector as it was and is not reported; only an unchanged QKVoidVecSize shows it.
KORVELAN_EXPORT void QKVoidVecAdd(void* h, void* p) {
  GuardVoid([&] { Voids(h)->push_back(p); });
}

// Null is ambiguous: with three elements, index 3 gives null, and so does index 1 if a null
// pointer was stored there.
KORVELAN_EXPORT void* QKVoidVecDataAt(void* h, uint64_t i) {
  return korvelan::VoidVecDataAt(*Voids(h), i);
}

// Any non-zero `pop` removes the element, so repeated calls drain the vector from the back. Check
// QKVoidVecSize to end such a loop if null pointers may be stored.
KORVELAN_EXPORT void* QKVoidVecDataLast(void* h, int32_t pop) {
  return korvelan::VoidVecDataLast(*Voids(h), pop != 0);
}

KORVELAN_EXPORT uint64_t QKVoidVecSize(void* h) { return Voids(h)->size(); }

KORVELAN_EXPORT void QKVoidVecClear(void* h) { Voids(h)->clear(); }

KORVELAN_EXPORT void QKVoidVecDelete(void* h) { Voids::Delete(h); }

// `less` receives the two stored pointers themselves, not the addresses of their slots as a qsort
// comparison would.
KORVELAN_EXPORT void QKVoidVecSort(void* h, QKVoidLess less) {
  GuardVoid([&] { korvelan::VoidVecSort(*Voids(h), less); });
}

/* Number vector */

KORVELAN_EXPORT void* QKNumVecCreate(void) { return Nums::New(); }

KORVELAN_EXPORT void QKNumVecClear(void* h) { Nums(h)->clear(); }

KORVELAN_EXPORT void QKNumVecDelete(void* h) { Nums::Delete(h); }

KORVELAN_EXPORT void QKNumVecAdd(void* h, int64_t value) {
  GuardVoid([&] { Nums(h)->push_back(value); });
}

KORVELAN_EXPORT int64_t QKNumVecDataAt(void* h, uint64_t i) {
  return korvelan::NumVecDataAt(*Nums(h), i);
}

KORVELAN_EXPORT uint64_t QKNumVecSize(void* h) { return Nums(h)->size(); }

KORVELAN_EXPORT void QKNumVecSort(void* h) { korvelan::NumVecSort(*Nums(h)); }

/* String vector */

KORVELAN_EXPORT void* QKStrVecCreate(void) { return Strs::New(); }

KORVELAN_EXPORT void QKStrVecClear(void* h) { Strs(h)->clear(); }

KORVELAN_EXPORT void QKStrVecDelete(void* h) { Strs::Delete(h); }

// The new element is constructed from `text` inside the guard, so a failure there adds nothing and
// goes unreported.
KORVELAN_EXPORT void QKStrVecAdd(void* h, const char16_t* text) {
  GuardVoid([&] { Strs(h)->emplace_back(text); });
}

KORVELAN_EXPORT int32_t QKStrVecContains(void* h, const char16_t* text) {
  return korvelan::StrVecContains(*Strs(h), text) ? 1 : 0;
}

KORVELAN_EXPORT int32_t QKStrVecContainsCI(void* h, const char16_t* text) {
  return korvelan::StrVecContainsCI(*Strs(h), text) ? 1 : 0;
}

KORVELAN_EXPORT int32_t QKStrVecErase(void* h, const char16_t* text) {
  return korvelan::StrVecErase(*Strs(h), text) ? 1 : 0;
}

KORVELAN_EXPORT const char16_t* QKStrVecDataAt(void* h, uint64_t i) {
  return Guard<const char16_t*>(nullptr, [&] { return korvelan::StrVecDataAt(*Strs(h), i); });
}

KORVELAN_EXPORT uint64_t QKStrVecSize(void* h) { return Strs(h)->size(); }

KORVELAN_EXPORT void QKStrVecSort(void* h) {
  GuardVoid([&] { korvelan::StrVecSort(*Strs(h)); });
}

// Null is also the fallback when the guarded call fails.
KORVELAN_EXPORT const char16_t* QKStrVecDataLast(void* h, int32_t pop) {
  return Guard<const char16_t*>(nullptr,
                                [&] { return korvelan::StrVecDataLast(*Strs(h), pop != 0); });
}

// The fallback is an ordinary argument, evaluated before the guarded call starts, so it is the
// count from before the split. With two strings held, a failed split returns 2, which a successful
// split into two pieces may return as well.
KORVELAN_EXPORT uint64_t QKStrVecFromSplit(void* h, const char16_t* text, const char16_t* sep) {
  // On failure the vector keeps its old contents, so its count is still the right answer.
  return Guard<uint64_t>(Strs(h)->size(),
                         [&] { return korvelan::StrVecFromSplit(*Strs(h), text, sep); });
}

}  // extern "C"
