// The QKString exports: thin C wrappers over korvelan::PString.
#include <cstdint>
#include <new>

#include "common/c_boundary.h"
#include "containers/pstring.h"
#include "korvelan/export.h"
#include "wrapqk.h"

using korvelan::PString;
using korvelan::detail::Guard;
using korvelan::detail::GuardVoid;
using korvelan::detail::kAllOnes;
using korvelan::detail::Low32;  // the searches, Erase and Resize take a position's low 32 bits

namespace {

using Str = korvelan::detail::Handle<PString>;

}  // namespace

extern "C" {

KORVELAN_EXPORT void* QKStringCreate(void) { return Str::New(); }

KORVELAN_EXPORT void QKStringDelete(void* h) { Str::Delete(h); }

// Empties the text but keeps the object, so the handle stays usable, unlike after QKStringDelete.
KORVELAN_EXPORT void QKStringClear(void* h) { Str(h)->value.clear(); }

KORVELAN_EXPORT void QKStringPrepend(void* h, const char16_t* text) {
  GuardVoid([&] { Str(h)->Prepend(text); });
}

KORVELAN_EXPORT void QKStringAdd(void* h, const char16_t* text) {
  GuardVoid([&] { Str(h)->Add(text); });
}

KORVELAN_EXPORT void QKStringNAdd(void* h, const char16_t* text, uint64_t count) {
  GuardVoid([&] { Str(h)->NAdd(text, count); });
}

// Reads `value` of the second object directly, so its length is known and no NUL is searched for.
// `h` and `other` may be the same handle: "ab" then becomes "abab".
KORVELAN_EXPORT void QKStringAddStr(void* h, void* other) {
  GuardVoid([&] { Str(h)->value.append(Str(other)->value); });
}

KORVELAN_EXPORT void QKStringAddChar(void* h, char16_t ch) {
  GuardVoid([&] { Str(h)->value.push_back(ch); });
}

KORVELAN_EXPORT void QKStringAddInt(void* h, int64_t number) {
  GuardVoid([&] { Str(h)->AddInt(number); });
}

KORVELAN_EXPORT void QKStringSet(void* h, const char16_t* text) {
  GuardVoid([&] { Str(h)->Set(text, kAllOnes); });
}

KORVELAN_EXPORT void QKStringNSet(void* h, const char16_t* text, uint64_t count) {
  GuardVoid([&] { Str(h)->Set(text, count); });
}

KORVELAN_EXPORT void QKStringSetStr(void* h, void* other) {
  GuardVoid([&] { Str(h)->value = Str(other)->value; });
}

// Returns a pointer into the string itself, not a copy. A later change through the handle may move
// or overwrite the text, and QKStringDelete ends it, so callers must fetch it again after a
// change.
KORVELAN_EXPORT const char16_t* QKStringGet(void* h) { return Str(h)->value.c_str(); }

KORVELAN_EXPORT void QKStringReplace(void* h, uint64_t pos, uint64_t count, const char16_t* text) {
  GuardVoid([&] { Str(h)->Replace(pos, count, text); });
}

KORVELAN_EXPORT void QKStringReplaceAll(void* h, const char16_t* search,
                                        const char16_t* replacement) {
  GuardVoid([&] { Str(h)->ReplaceAll(search, replacement); });
}

KORVELAN_EXPORT void QKStringReplaceChr(void* h, uint64_t pos, char16_t ch) {
  GuardVoid([&] { Str(h)->ReplaceChr(pos, ch); });
}

// Counts the terminating NUL as well, so it is one more than QKStringStrLen: "abc" gives 4 here
// and 3 there, and an empty string gives 1.
KORVELAN_EXPORT uint64_t QKStringSize(void* h) { return Str(h)->value.size() + 1; }

KORVELAN_EXPORT uint64_t QKStringStrLen(void* h) { return Str(h)->value.size(); }

KORVELAN_EXPORT void QKStringResize(void* h, uint64_t count) {
  GuardVoid([&] { Str(h)->Resize(Low32<uint32_t>(count)); });
}

KORVELAN_EXPORT char16_t QKStringAt(void* h, uint64_t i) { return Str(h)->At(i); }

KORVELAN_EXPORT const char16_t* QKStringSubStr(void* h, uint64_t pos, uint64_t count) {
  return Guard<const char16_t*>(nullptr, [&] { return Str(h)->SubStr(pos, count); });
}

// The fallback pointer is an argument of Guard, so it is taken before Insert runs. It holds after
// a failure only as long as Insert does not touch the buffer before it throws.
KORVELAN_EXPORT const char16_t* QKStringInsert(void* h, uint64_t pos, const char16_t* text) {
  // A failed insertion leaves the value as it was, so its text is still the right result.
  return Guard<const char16_t*>(Str(h)->value.c_str(), [&] { return Str(h)->Insert(pos, text); });
}

KORVELAN_EXPORT int64_t QKStringCompare(void* h, void* other) {
  return Str(h)->Compare(Str(other)->value);
}

KORVELAN_EXPORT int64_t QKStringCompareChr(void* h, const char16_t* text) {
  return Str(h)->Compare(text);
}

KORVELAN_EXPORT int32_t QKStringEmpty(void* h) { return Str(h)->value.empty() ? 1 : 0; }

KORVELAN_EXPORT void QKStringTrim(void* h) { Str(h)->Trim(); }

KORVELAN_EXPORT void QKStringTrimChar(void* h, char16_t ch) { Str(h)->TrimChar(ch); }

KORVELAN_EXPORT void QKStringTrimChars(void* h, const char16_t* set) { Str(h)->TrimChars(set); }

// Hands out the address of the string object inside the PString, not of its characters. It still
// belongs to the handle: the caller must not delete it, must not use it after QKStringDelete, and
// changes the handle's text by writing to it.
KORVELAN_EXPORT void* QKStringGetWString(void* h) { return &Str(h)->value; }

KORVELAN_EXPORT uint64_t QKStringFindStr(void* h, const char16_t* text, uint64_t pos) {
  return Str(h)->FindStr(text, Low32<uint32_t>(pos));
}

KORVELAN_EXPORT uint64_t QKStringFindChr(void* h, char16_t ch, uint64_t pos) {
  return Str(h)->FindChr(ch, Low32<uint32_t>(pos));
}

KORVELAN_EXPORT uint64_t QKStringFindFirstOf(void* h, const char16_t* set, uint64_t pos) {
  return Str(h)->FindFirstOf(set, Low32<uint32_t>(pos));
}

// Unlike the forward searches, this wrapper passes the position on with all 64 bits, so a value
// such as the one from QKStringNPos reaches RFindChr uncut.
KORVELAN_EXPORT uint64_t QKStringRFindChr(void* h, char16_t ch, uint64_t pos) {
  return Str(h)->RFindChr(ch, pos);
}

KORVELAN_EXPORT void QKStringErase(void* h, uint64_t pos, uint64_t count) {
  Str(h)->Erase(Low32<uint32_t>(pos), Low32<uint32_t>(count));
}

KORVELAN_EXPORT uint64_t QKStringNPos(void) { return kAllOnes; }

KORVELAN_EXPORT void QKStringToUpper(void* h) { Str(h)->ToUpper(); }

KORVELAN_EXPORT void QKStringToLower(void* h) { Str(h)->ToLower(); }

KORVELAN_EXPORT void QKStringReverse(void* h) { Str(h)->Reverse(); }

}  // extern "C"
