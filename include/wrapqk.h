/* wrapqk: containers, a UTF-16 string object, a directed graph and a timed mutex for C callers.

   Conventions
   1. Handles are opaque pointers made by a Create function and released by the matching Delete
      function; only the Delete functions accept a null handle.
   2. Text is NUL-terminated UTF-16 (char16_t); lengths and positions count 16-bit units.
   3. Booleans are int32_t: 0 is false, any other value true. Sizes are uint64_t; the not-found
      position is UINT64_MAX.
   4. Arguments are not validated: handles are live handles of their own family and texts are not
      null unless a function says otherwise. A copy into a caller's buffer takes no size: the
      caller sizes the buffer (the text and its NUL).
   5. Returned texts and buffers belong to the library; each function says how long they stay valid.
   6. No call throws: failures are reported by the result.
   7. An object is used by one thread at a time; the pointer-vector sort may run on several
      threads at once. */
#ifndef WRAPQK_H_
#define WRAPQK_H_

#include <stddef.h>
#include <stdint.h>
#include <uchar.h>

#include "korvelan/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- String object: QKString ---- */
/* A growable UTF-16 value. It may hold NUL units (through NAdd, NSet, AddChar, Resize); they
   count in the length, and every function that returns the value as a text shows it up to its
   first NUL. Texts returned by QKStringGet and QKStringInsert stay valid until the value next
   changes or the object is deleted. Positions are unit indexes; the functions marked "low 32
   bits" use a position or count modulo 2^32. */

/* Creates an empty string object; null when memory runs out. */
KORVELAN_EXPORT void* QKStringCreate(void);
/* Destroys the object with its buffers; null is ignored. */
KORVELAN_EXPORT void QKStringDelete(void* h);
/* Empties the value. */
KORVELAN_EXPORT void QKStringClear(void* h);
/* Inserts text before the first unit. */
KORVELAN_EXPORT void QKStringPrepend(void* h, const char16_t* text);
/* Appends text up to its NUL. */
KORVELAN_EXPORT void QKStringAdd(void* h, const char16_t* text);
/* Appends exactly count units of text, NUL units included. */
KORVELAN_EXPORT void QKStringNAdd(void* h, const char16_t* text, uint64_t count);
/* Appends every unit of other's value; other may be h itself, which doubles the value. */
KORVELAN_EXPORT void QKStringAddStr(void* h, void* other);
/* Appends one unit (a NUL unit too). */
KORVELAN_EXPORT void QKStringAddChar(void* h, char16_t ch);
/* Appends the decimal text of number: a minus sign for negatives, no leading zeros. */
KORVELAN_EXPORT void QKStringAddInt(void* h, int64_t number);
/* Makes the value text up to its NUL; null empties it. */
KORVELAN_EXPORT void QKStringSet(void* h, const char16_t* text);
/* Makes the value the first count units of text, NUL units included (UINT64_MAX: up to its
   NUL); null empties it. */
KORVELAN_EXPORT void QKStringNSet(void* h, const char16_t* text, uint64_t count);
/* Makes the value a copy of other's value, all its units. */
KORVELAN_EXPORT void QKStringSetStr(void* h, void* other);
/* Returns the value as a NUL-terminated text (never null). */
KORVELAN_EXPORT const char16_t* QKStringGet(void* h);
/* Replaces count units at pos (fewer when the value ends sooner) by text; pos equal to the
   length appends, pos beyond it changes nothing. */
KORVELAN_EXPORT void QKStringReplace(void* h, uint64_t pos, uint64_t count, const char16_t* text);
/* Replaces every occurrence of search by replacement, left to right, without searching the
   inserted text again; an empty search changes nothing. */
KORVELAN_EXPORT void QKStringReplaceAll(void* h, const char16_t* search,
                                        const char16_t* replacement);
/* Makes the unit at pos ch; pos equal to the length appends ch, pos beyond it changes nothing. */
KORVELAN_EXPORT void QKStringReplaceChr(void* h, uint64_t pos, char16_t ch);
/* Returns the length + 1: the units a copy of the value needs with its NUL. */
KORVELAN_EXPORT uint64_t QKStringSize(void* h);
/* Returns the length in units. */
KORVELAN_EXPORT uint64_t QKStringStrLen(void* h);
/* Pads the value with NUL units up to count, or cuts it to count units (low 32 bits). */
KORVELAN_EXPORT void QKStringResize(void* h, uint64_t count);
/* Returns the unit at i; 0 when i is not below the length. */
KORVELAN_EXPORT char16_t QKStringAt(void* h, uint64_t i);
/* Returns up to count units from pos (UINT64_MAX: the rest); null when pos is not below the
   length. Owned by the object: valid, and unchanged by later edits of the value, until the next
   QKStringSubStr that does not return null. */
KORVELAN_EXPORT const char16_t* QKStringSubStr(void* h, uint64_t pos, uint64_t count);
/* Inserts text before the unit at pos (the length appends; beyond it nothing changes) and
   returns the value as QKStringGet does. */
KORVELAN_EXPORT const char16_t* QKStringInsert(void* h, uint64_t pos, const char16_t* text);
/* Compares the values unit by unit as unsigned numbers, a prefix first: -1, 0 or 1. */
KORVELAN_EXPORT int64_t QKStringCompare(void* h, void* other);
/* Compares the value with text up to its NUL, as QKStringCompare does: -1, 0 or 1. */
KORVELAN_EXPORT int64_t QKStringCompareChr(void* h, const char16_t* text);
/* Returns 1 when the value is empty. */
KORVELAN_EXPORT int32_t QKStringEmpty(void* h);
/* Removes leading and trailing blanks (U+0020 only; tabs and line breaks stay). */
KORVELAN_EXPORT void QKStringTrim(void* h);
/* Removes every leading and trailing ch. */
KORVELAN_EXPORT void QKStringTrimChar(void* h, char16_t ch);
/* Removes every leading and trailing unit that occurs in set; an empty set changes nothing. */
KORVELAN_EXPORT void QKStringTrimChars(void* h, const char16_t* set);
/* Returns the address of the object's own std::u16string, for C++ callers built with the same
   standard library; valid for the object's life. */
KORVELAN_EXPORT void* QKStringGetWString(void* h);
/* Returns the start of the first occurrence of text at or after pos (low 32 bits); an empty
   text is found at pos when pos is not above the length. UINT64_MAX when not found. */
KORVELAN_EXPORT uint64_t QKStringFindStr(void* h, const char16_t* text, uint64_t pos);
/* Returns the first ch at or after pos (low 32 bits), or UINT64_MAX. */
KORVELAN_EXPORT uint64_t QKStringFindChr(void* h, char16_t ch, uint64_t pos);
/* Returns the first unit at or after pos (low 32 bits) that occurs in set, or UINT64_MAX. */
KORVELAN_EXPORT uint64_t QKStringFindFirstOf(void* h, const char16_t* set, uint64_t pos);
/* Returns the last ch at or before pos (the last unit when pos is beyond it), or UINT64_MAX. */
KORVELAN_EXPORT uint64_t QKStringRFindChr(void* h, char16_t ch, uint64_t pos);
/* Removes count units at pos, or all units from pos on when fewer remain (both low 32 bits);
   pos beyond the length changes nothing. */
KORVELAN_EXPORT void QKStringErase(void* h, uint64_t pos, uint64_t count);
/* Returns the not-found position, UINT64_MAX. */
KORVELAN_EXPORT uint64_t QKStringNPos(void);
/* Maps a-z to A-Z; every other unit stays. */
KORVELAN_EXPORT void QKStringToUpper(void* h);
/* Maps A-Z to a-z; every other unit stays. */
KORVELAN_EXPORT void QKStringToLower(void* h);
/* Reverses the order of the units (the two units of a surrogate pair too). */
KORVELAN_EXPORT void QKStringReverse(void* h);
/* ---- end of string object ---- */

/* ---- Maps: QKNumMap, QKStrMap, QKVoidMap, QKStrVoidMap ---- */
/* ---- end of maps ---- */

/* ---- Vectors: QKVoidVec, QKNumVec, QKStrVec ---- */
/* Growable arrays of caller-owned pointers, of signed 64-bit numbers and of copied texts, in
   insertion order; index 0 is the first element. */

/* A caller's ordering of two stored pointer values: non-zero when a goes before b. It must be a
   strict weak ordering for the result to be sorted (a broken one gives some order, never a
   crash). */
typedef int32_t (*QKVoidLess)(void* a, void* b);

/* Creates an empty pointer vector; null when memory runs out. */
KORVELAN_EXPORT void* QKVoidVecCreate(void);
/* Appends the pointer value p itself (null allowed); the vector never reads through it. */
KORVELAN_EXPORT void QKVoidVecAdd(void* h, void* p);
/* Returns element i; null when i is not below the count. */
KORVELAN_EXPORT void* QKVoidVecDataAt(void* h, uint64_t i);
/* Returns the last element, null when the vector is empty; removes it when pop is true. */
KORVELAN_EXPORT void* QKVoidVecDataLast(void* h, int32_t pop);
/* Returns the number of elements. */
KORVELAN_EXPORT uint64_t QKVoidVecSize(void* h);
/* Removes every element; the pointed-to data is not touched. */
KORVELAN_EXPORT void QKVoidVecClear(void* h);
/* Destroys the vector, not the pointed-to data; null is ignored. */
KORVELAN_EXPORT void QKVoidVecDelete(void* h);
/* Sorts the elements by less, called with two stored pointer values (not stable). May run on
   several threads at once: all pointer-vector sorts of the process take turns on one lock, so
   less must not itself call QKVoidVecSort. */
KORVELAN_EXPORT void QKVoidVecSort(void* h, QKVoidLess less);

/* Creates an empty number vector; null when memory runs out. */
KORVELAN_EXPORT void* QKNumVecCreate(void);
/* Removes every element. */
KORVELAN_EXPORT void QKNumVecClear(void* h);
/* Destroys the vector; null is ignored. */
KORVELAN_EXPORT void QKNumVecDelete(void* h);
/* Appends value. */
KORVELAN_EXPORT void QKNumVecAdd(void* h, int64_t value);
/* Returns element i; 0 when i is not below the count (bound i by QKNumVecSize). */
KORVELAN_EXPORT int64_t QKNumVecDataAt(void* h, uint64_t i);
/* Returns the number of elements. */
KORVELAN_EXPORT uint64_t QKNumVecSize(void* h);
/* Sorts ascending by signed value. */
KORVELAN_EXPORT void QKNumVecSort(void* h);

/* Creates an empty string vector; null when memory runs out. */
KORVELAN_EXPORT void* QKStrVecCreate(void);
/* Removes every element. */
KORVELAN_EXPORT void QKStrVecClear(void* h);
/* Destroys the vector and its copies; null is ignored. */
KORVELAN_EXPORT void QKStrVecDelete(void* h);
/* Appends a copy of text (an empty text gives an empty element). */
KORVELAN_EXPORT void QKStrVecAdd(void* h, const char16_t* text);
/* Returns 1 when some element equals text exactly (unit by unit). */
KORVELAN_EXPORT int32_t QKStrVecContains(void* h, const char16_t* text);
/* Returns 1 when some element equals text with the ASCII letters folded. */
KORVELAN_EXPORT int32_t QKStrVecContainsCI(void* h, const char16_t* text);
/* Removes the first element that equals text exactly; returns 0 when there is none. */
KORVELAN_EXPORT int32_t QKStrVecErase(void* h, const char16_t* text);
/* Returns a copy of element i; null when i is not below the count. The copy lives in one
   buffer shared by QKStrVecDataAt and QKStrVecDataLast on every vector and thread, unlocked:
   valid until the next call of either function anywhere in the process. */
KORVELAN_EXPORT const char16_t* QKStrVecDataAt(void* h, uint64_t i);
/* Returns the number of elements. */
KORVELAN_EXPORT uint64_t QKStrVecSize(void* h);
/* Sorts by code units as unsigned numbers, a proper prefix first ("B" before "a", "ab" before
   "abc"); no locale, no case folding. */
KORVELAN_EXPORT void QKStrVecSort(void* h);
/* Returns a copy of the last element (in the buffer of QKStrVecDataAt), null when the vector is
   empty; removes the element afterwards when pop is true. */
KORVELAN_EXPORT const char16_t* QKStrVecDataLast(void* h, int32_t pop);
/* Replaces the contents by the pieces of text between the non-overlapping occurrences of sep:
   ";a;;b;" by ";" gives "", "a", "", "b". An empty text gives no element; an empty sep is never
   found. Returns the new count. */
KORVELAN_EXPORT uint64_t QKStrVecFromSplit(void* h, const char16_t* text, const char16_t* sep);
/* ---- end of vectors ---- */

/* ---- Graph: QKGraph ---- */
/* ---- end of graph ---- */

/* ---- Sized-block vector: QKNVoidVec ---- */
/* ---- end of sized-block vector ---- */

/* ---- Mutex: QKMutex ---- */
/* ---- end of mutex ---- */

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* WRAPQK_H_ */
