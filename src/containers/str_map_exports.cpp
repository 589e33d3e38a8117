// The QKStrMap exports: thin C wrappers over korvelan::StrMap (text keys, text values).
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

using korvelan::PString;
using korvelan::StrMap;
using korvelan::detail::CopyMapText;
using korvelan::detail::Guard;
using korvelan::detail::GuardVoid;

namespace {

using Str = korvelan::detail::Handle<PString>;
using Map = korvelan::detail::Handle<StrMap>;

}  // namespace

extern "C" {

KORVELAN_EXPORT void* QKStrMapCreate(void) { return Map::New(); }

KORVELAN_EXPORT void QKStrMapDelete(void* h) { Map::Delete(h); }

KORVELAN_EXPORT void QKStrMapClear(void* h) { Map(h)->Clear(); }

KORVELAN_EXPORT int32_t QKStrMapContains(void* h, const char16_t* key) {
  return Map(h)->Contains(key) ? 1 : 0;
}

// text must be non-null and end in a NUL: the view measures it up to there, so a value passed in
// here cannot contain a NUL unit.
KORVELAN_EXPORT int32_t QKStrMapInsert(void* h, const char16_t* key, const char16_t* text) {
  return Guard<int32_t>(0, [&] { return Map(h)->Insert(key, std::u16string_view(text)) ? 1 : 0; });
}

KORVELAN_EXPORT int32_t QKStrMapErase(void* h, const char16_t* key) {
  return Map(h)->Erase(key) ? 1 : 0;  // allocates nothing
}

KORVELAN_EXPORT int32_t QKStrMapUpdate(void* h, const char16_t* key, const char16_t* text) {
  return Guard<int32_t>(0, [&] { return Map(h)->Update(key, std::u16string_view(text)) ? 1 : 0; });
}

// No room is passed in, so the caller must size buffer beforehand, for instance from
// QKStrMapValueLength. A missing key returns 0 and leaves buffer untouched.
KORVELAN_EXPORT int32_t QKStrMapValue(void* h, const char16_t* key, char16_t* buffer) {
  const std::u16string* value = Map(h)->Find(key);
  if (value == nullptr) return 0;
  CopyMapText(buffer, *value);
  return 1;
}

KORVELAN_EXPORT int32_t QKStrMapValueString(void* h, const char16_t* key, void* string) {
  return Guard<int32_t>(0, [&] {
    const std::u16string* value = Map(h)->Find(key);
    if (value == nullptr) return 0;
    Str(string)->Set(value->data(), value->size());
    return 1;
  });
}

// Makes no copy: the pointer leads into the string that ValueRef yields and is good only while
// that string exists unchanged.
KORVELAN_EXPORT const char16_t* QKStrMapValueRef(void* h, const char16_t* key) {
  return Guard<const char16_t*>(u"", [&] { return Map(h)->ValueRef(key).c_str(); });
}

// 0 stands for a missing key as well as for an empty value; QKStrMapValue tells the two apart by
// its result.
KORVELAN_EXPORT uint64_t QKStrMapValueLength(void* h, const char16_t* key) {
  const std::u16string* value = Map(h)->Find(key);
  return value == nullptr ? 0 : value->size();
}

// The caller gets no cursor, only this result, so the loop position belongs to the map and two
// loops over one handle would share it.
KORVELAN_EXPORT int32_t QKStrMapStartLoop(void* h) { return Map(h)->StartLoop() ? 1 : 0; }

// Key and value go straight from the entry into the caller's buffers: no copy is made, so
// nothing can fail, and 0 always means that the loop is over.
KORVELAN_EXPORT int32_t QKStrMapGetNext(void* h, char16_t* keyBuffer, char16_t* valueBuffer,
                                        int32_t erase) {
  auto take = [keyBuffer, valueBuffer](const std::u16string& key,
                                       const std::u16string& value) noexcept {
    if (keyBuffer != nullptr) CopyMapText(keyBuffer, key);
    if (valueBuffer != nullptr) CopyMapText(valueBuffer, value);
  };
  return Map(h)->GetNextEntry(take, erase != 0) ? 1 : 0;
}

KORVELAN_EXPORT int32_t QKStrMapGetNextKey(void* h, char16_t* keyBuffer) {
  auto take = [keyBuffer](const std::u16string& key, const std::u16string&) noexcept {
    if (keyBuffer != nullptr) CopyMapText(keyBuffer, key);
  };
  return Map(h)->GetNextEntry(take, false) ? 1 : 0;
}

KORVELAN_EXPORT uint64_t QKStrMapSize(void* h) { return Map(h)->Size(); }

// Neither allocates, so neither fails halfway.
KORVELAN_EXPORT uint64_t QKStrMapSerializeSize(void* h) {
  return korvelan::PairStreamSize(*Map(h));
}

KORVELAN_EXPORT void QKStrMapSerialize(void* h, void* buffer) {
  korvelan::WritePairStream(*Map(h), buffer);
}

// Same reader as QKStrMapUnSerializeEx, with no callback. Neither export returns a result.
KORVELAN_EXPORT void QKStrMapUnSerialize(void* h, const char16_t* buffer, uint64_t size) {
  GuardVoid([&] { korvelan::ReadStrPairs(*Map(h), buffer, size, nullptr); });
}

KORVELAN_EXPORT void QKStrMapUnSerializeEx(void* h, const char16_t* buffer, uint64_t size,
                                           QKStrMapPairCallback callback) {
  GuardVoid([&] { korvelan::ReadStrPairs(*Map(h), buffer, size, callback); });
}

}  // extern "C"
