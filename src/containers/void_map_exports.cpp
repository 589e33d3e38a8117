// The QKVoidMap exports: thin C wrappers over korvelan::VoidMap (number keys, pointer values).
// The map stores the caller's pointers unchanged and never reads or frees what they point to.
#include <cstdint>

#include "common/c_boundary.h"
#include "containers/pmap.h"
#include "korvelan/export.h"
#include "wrapqk.h"

using korvelan::VoidMap;
using korvelan::detail::Guard;

namespace {

using Map = korvelan::detail::Handle<VoidMap>;

}  // namespace

extern "C" {

KORVELAN_EXPORT void* QKVoidMapCreate(void) { return Map::New(); }

KORVELAN_EXPORT void QKVoidMapDelete(void* h) { Map::Delete(h); }

KORVELAN_EXPORT void QKVoidMapClear(void* h) { Map(h)->Clear(); }

KORVELAN_EXPORT int32_t QKVoidMapContains(void* h, int64_t key) {
  return Map(h)->Contains(key) ? 1 : 0;
}

KORVELAN_EXPORT int32_t QKVoidMapInsert(void* h, int64_t key, void* const* pointer) {
  return Guard<int32_t>(0, [&] { return Map(h)->Insert(key, *pointer) ? 1 : 0; });
}

KORVELAN_EXPORT int32_t QKVoidMapErase(void* h, int64_t key) {
  return Map(h)->Erase(key) ? 1 : 0;  // allocates nothing
}

KORVELAN_EXPORT int32_t QKVoidMapValue(void* h, int64_t key, void** pointer) {
  return Map(h)->Value(key, *pointer) ? 1 : 0;
}

KORVELAN_EXPORT int32_t QKVoidMapStartLoop(void* h) { return Map(h)->StartLoop() ? 1 : 0; }

KORVELAN_EXPORT int32_t QKVoidMapGetNext(void* h, int64_t* key, void** pointer, int32_t erase) {
  return Guard<int32_t>(0, [&] { return Map(h)->GetNext(*key, *pointer, erase != 0) ? 1 : 0; });
}

}  // extern "C"
