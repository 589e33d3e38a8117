// The QKStrVoidMap exports: thin C wrappers over korvelan::StrVoidMap (text keys, pointer
// values). The map stores the caller's pointers unchanged and never reads or frees what they
// point to.
#include <cstdint>
#include <string>

#include "common/c_boundary.h"
#include "containers/map_text.h"
#include "containers/pmap.h"
#include "korvelan/export.h"
#include "wrapqk.h"

using korvelan::StrVoidMap;
using korvelan::detail::CopyMapText;
using korvelan::detail::Guard;

namespace {

using Map = korvelan::detail::Handle<StrVoidMap>;

}  // namespace

extern "C" {

KORVELAN_EXPORT void* QKStrVoidMapCreate(void) { return Map::New(); }

KORVELAN_EXPORT void QKStrVoidMapDelete(void* h) { Map::Delete(h); }

KORVELAN_EXPORT void QKStrVoidMapClear(void* h) { Map(h)->Clear(); }

KORVELAN_EXPORT int32_t QKStrVoidMapContains(void* h, const char16_t* key) {
  return Map(h)->Contains(key) ? 1 : 0;
}

// `pointer` is the address of the value to store, not the value itself, so it must be readable
// even when the value is null. A 0 means that Insert returned false or that the call failed; the
// caller cannot tell which.
KORVELAN_EXPORT int32_t QKStrVoidMapInsert(void* h, const char16_t* key, void* const* pointer) {
  return Guard<int32_t>(0, [&] { return Map(h)->Insert(key, *pointer) ? 1 : 0; });
}

KORVELAN_EXPORT int32_t QKStrVoidMapErase(void* h, const char16_t* key) {
  return Map(h)->Erase(key) ? 1 : 0;  // allocates nothing
}

// `*pointer` is bound before the lookup starts, so `pointer` must be valid even for a key that is
// not in the map.
KORVELAN_EXPORT int32_t QKStrVoidMapValue(void* h, const char16_t* key, void** pointer) {
  return Map(h)->Value(key, *pointer) ? 1 : 0;
}

KORVELAN_EXPORT int32_t QKStrVoidMapStartLoop(void* h) { return Map(h)->StartLoop() ? 1 : 0; }

// The key goes straight from the entry into the caller's buffer: no copy is made, so nothing
// can fail, and 0 always means that the loop is over.
KORVELAN_EXPORT int32_t QKStrVoidMapGetNext(void* h, char16_t* keyBuffer, void** pointer,
                                            int32_t erase) {
  auto take = [keyBuffer, pointer](const std::u16string& key, void* value) noexcept {
    if (keyBuffer != nullptr) CopyMapText(keyBuffer, key);
    *pointer = value;
  };
  return Map(h)->GetNextEntry(take, erase != 0) ? 1 : 0;
}

KORVELAN_EXPORT uint64_t QKStrVoidMapSize(void* h) { return Map(h)->Size(); }

}  // extern "C"
