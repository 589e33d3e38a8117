// The QKNumMap exports: thin C wrappers over korvelan::NumMap (number keys, text values).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/c_boundary.h"
#include "containers/map_serial.h"
#include "containers/map_text.h"
#include "containers/pmap.h"
#include "containers/pstring.h"
#include "korvelan/export.h"
#include "wrapqk.h"

using korvelan::NumMap;
using korvelan::PString;
using korvelan::detail::CopyMapText;
using korvelan::detail::Guard;
using korvelan::detail::GuardVoid;

namespace {

using Str = korvelan::detail::Handle<PString>;
using Map = korvelan::detail::Handle<NumMap>;

}  // namespace

extern "C" {

KORVELAN_EXPORT void* QKNumMapCreate(void) { return Map::New(); }

KORVELAN_EXPORT void QKNumMapDelete(void* h) { Map::Delete(h); }

KORVELAN_EXPORT void QKNumMapClear(void* h) { Map(h)->Clear(); }

KORVELAN_EXPORT int32_t QKNumMapContains(void* h, int64_t key) {
  // Runs without Guard, since a lookup by number allocates nothing.
  return Map(h)->Contains(key) ? 1 : 0;
}

KORVELAN_EXPORT int32_t QKNumMapInsert(void* h, int64_t key, const char16_t* text) {
  // The view measures the text up to its NUL unit, so the text must not be null. Insert then
  // stores its own copy, and the caller may reuse the text afterwards.
  return Guard<int32_t>(0, [&] { return Map(h)->Insert(key, std::u16string_view(text)) ? 1 : 0; });
}

KORVELAN_EXPORT int32_t QKNumMapUpdate(void* h, int64_t key, const char16_t* text) {
  return Guard<int32_t>(0, [&] { return Map(h)->Update(key, std::u16string_view(text)) ? 1 : 0; });
}

KORVELAN_EXPORT void QKNumMapCopy(void* target, void* source) {
  GuardVoid([&] { Map(target)->Copy(*Map(source)); });
}

KORVELAN_EXPORT int32_t QKNumMapErase(void* h, int64_t key) {
  return Map(h)->Erase(key) ? 1 : 0;  // allocates nothing
}

KORVELAN_EXPORT int32_t QKNumMapValue(void* h, int64_t key, char16_t* buffer) {
  const std::u16string* value = Map(h)->Find(key);
  if (value == nullptr) return 0;
  // Writes the whole value and a NUL unit, so the buffer needs QKNumMapValueLength + 1 units: 3
  // for "ab". For an absent key the buffer stays untouched.
  CopyMapText(buffer, *value);
  return 1;
}

KORVELAN_EXPORT uint64_t QKNumMapValueLength(void* h, int64_t key) {
  const std::u16string* value = Map(h)->Find(key);
  // A result of 0 means an absent key or an empty value; QKNumMapContains tells them apart.
  return value == nullptr ? 0 : value->size();
}

KORVELAN_EXPORT const char16_t* QKNumMapValueRef(void* h, int64_t key) {
  // The pointer leads into the stored value and holds until that entry is updated or erased, or
  // the map is cleared or deleted.
  return Guard<const char16_t*>(u"", [&] { return Map(h)->ValueRef(key).c_str(); });
}

KORVELAN_EXPORT int32_t QKNumMapValueStr(void* h, int64_t key, void* string) {
  return Guard<int32_t>(0, [&] {
    const std::u16string* value = Map(h)->Find(key);
    if (value == nullptr) return 0;
    Str(string)->Set(value->c_str(), korvelan::detail::kAllOnes);
    return 1;
  });
}

KORVELAN_EXPORT int32_t QKNumMapStartLoop(void* h) { return Map(h)->StartLoop() ? 1 : 0; }

KORVELAN_EXPORT int32_t QKNumMapGetNext(void* h, int64_t* key, char16_t* buffer, int32_t erase) {
  // The value goes straight from the entry into the caller's buffer: the same units the
  // temporary copy of a plain GetNext would hand on, without the copy.
  return Guard<int32_t>(0, [&] {
    // The value is copied before the entry is erased. Its length is not known before the call, so
    // the buffer must fit the longest value plus a NUL unit. The key may be overwritten even when
    // the result is 0, because keys whose entries have gone are stored before they are skipped.
    return Map(h)->GetNextWith(
               *key, [buffer](const std::u16string& value) { CopyMapText(buffer, value); },
               erase != 0)
               ? 1
               : 0;
  });
}

// The key alone: an empty map gives 0, which is also a valid key (QKNumMapSize tells them apart).
KORVELAN_EXPORT int64_t QKNumMapFirstKey(void* h) {
  int64_t key = 0;
  Map(h)->FirstKey(key);
  return key;
}

KORVELAN_EXPORT int64_t QKNumMapLastKey(void* h) {
  int64_t key = 0;
  // LastKey leaves the variable alone on an empty map, so the initial 0 becomes the result.
  Map(h)->LastKey(key);
  return key;
}

KORVELAN_EXPORT uint64_t QKNumMapSize(void* h) { return Map(h)->Size(); }

// Neither allocates, so neither fails halfway.
KORVELAN_EXPORT uint64_t QKNumMapSerializeSize(void* h) {
  return korvelan::PairStreamSize(*Map(h));
}

KORVELAN_EXPORT void QKNumMapSerialize(void* h, void* buffer) {
  korvelan::WritePairStream(*Map(h), buffer);
}

KORVELAN_EXPORT const uint8_t* QKNumMapSerializeRef(void* h, uint64_t* size) {
  // The size is stored only once the form is built, so a failed allocation leaves it unwritten.
  return Guard<const uint8_t*>(nullptr, [&] { return Map(h)->SerializeRef(*size); });
}

KORVELAN_EXPORT int32_t QKNumMapUnSerialize(void* h, const char16_t* buffer, uint64_t size,
                                            int32_t append, int64_t keyOffset, int32_t keepGoing) {
  return Guard<int32_t>(0, [&] {
    // The size counts bytes, not units, although the buffer is typed as char16_t.
    return korvelan::ReadNumPairs(*Map(h), buffer, size, append != 0, keyOffset, keepGoing != 0)
               ? 1
               : 0;
  });
}

}  // extern "C"
