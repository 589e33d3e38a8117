// The QKNVoidVec exports: thin C wrappers over korvelan::PVector<void*>.
#include <cstdint>

#include "common/c_boundary.h"
#include "containers/pvector.h"
#include "korvelan/export.h"
#include "wrapqk.h"

using korvelan::detail::Guard;
using korvelan::detail::GuardVoid;

namespace {

using BlockVec = korvelan::PVector<void*>;

using Blocks = korvelan::detail::Handle<BlockVec>;

}  // namespace

extern "C" {

KORVELAN_EXPORT void* QKNVoidVecCreate(void) { return Blocks::New(); }

KORVELAN_EXPORT void QKNVoidVecDelete(void* h) { Blocks::Delete(h); }

KORVELAN_EXPORT void QKNVoidVecAdd(void* h, void* src, uint64_t size) {
  GuardVoid([&] { Blocks(h)->Add(src, size); });
}

KORVELAN_EXPORT void* QKNVoidVecDataAt(void* h, uint64_t i) { return Blocks(h)->DataAt(i); }

// Any nonzero pop counts as true.
KORVELAN_EXPORT void* QKNVoidVecDataLast(void* h, int32_t pop) {
  return Blocks(h)->DataLast(pop != 0);
}

KORVELAN_EXPORT uint64_t QKNVoidVecSize(void* h) { return Blocks(h)->Size(); }

KORVELAN_EXPORT void QKNVoidVecClear(void* h) { Blocks(h)->Clear(); }

KORVELAN_EXPORT void QKNVoidVecSort(void* h, QKVoidLess less) {
  // Sort takes no argument, so the callback has to be set on the vector first.
  Blocks(h)->SetSortCallback(less);
  Blocks(h)->Sort();
}

KORVELAN_EXPORT const void* QKNVoidVecSerialize(void* h, uint64_t* length) {
  *length = 0;
  // The length was zeroed beforehand, so it is defined even if Serialize throws before storing
  // one.
  return Guard<const void*>(nullptr, [&] { return Blocks(h)->Serialize(length); });
}

KORVELAN_EXPORT int32_t QKNVoidVecUnserialize(void* h, const void* block, uint64_t length) {
  return Guard<int32_t>(0, [&] {
    // The block is passed on as plain bytes, and the length counts those bytes.
    return Blocks(h)->Unserialize(static_cast<const uint8_t*>(block), length) ? 1 : 0;
  });
}

}  // extern "C"
