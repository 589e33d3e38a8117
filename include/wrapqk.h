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
   7. Threads: an object is used by one thread at a time; the library takes no lock around it.
      The pointer-vector sort may run on several threads at once (the sorts take turns). The
      texts of QKStrVecDataAt and QKStrVecDataLast live in one buffer per thread.
   8. The library reads no environment variable and writes none. */
#ifndef WRAPQK_H_
#define WRAPQK_H_

/* The version of libwrapqk that this header belongs to; the major number is that of the
   library's SONAME (libwrapqk.so.1), and the three together are the CMake package version. */
#define WRAPQK_VERSION_MAJOR 1
#define WRAPQK_VERSION_MINOR 0
#define WRAPQK_VERSION_PATCH 0

#include <stdarg.h>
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
/* Replaces the value by text formatted printf-style from format and the further arguments.
   Every integer conversion (d i o u x X, also with l) takes a 64-bit argument; %s and %c take
   UTF-16 text and a 16-bit unit, %S and %C UTF-8 text and a byte; I64, I32, ll, h, hh, z, j, t
   and L are the size prefixes. The text ends at a NUL unit that it holds (%c with 0). A bad
   format (an unknown or unfinished conversion, %n) leaves the value unchanged. An argument may
   point into the value. */
KORVELAN_EXPORT void QKStringPrintf(void* h, const char16_t* format, ...);
/* QKStringPrintf with an argument list, which is read and not consumed. */
KORVELAN_EXPORT void QKStringVprintf(void* h, const char16_t* format, va_list args);
/* Returns 1 when the value up to its first NUL matches the ECMAScript pattern as a whole;
   0 otherwise, also when the pattern does not compile or matching gives up. */
KORVELAN_EXPORT int32_t QKStringRegexMatch(void* h, const char16_t* pattern);
/* Starts a search for the ECMAScript pattern in a copy of the value, replacing a running one,
   and returns 1 when it has a first match; 0, and no search running, otherwise. */
KORVELAN_EXPORT int32_t QKStringRegexSearchStart(void* h, const char16_t* pattern);
/* Writes the text of the next sub-match of the running search (the whole match, then each
   group, then the next match) and its NUL into dst, sized as QKStringSize was at the start;
   returns its start, counted from the end of the previous match. A group that took no part is
   empty and starts at the end of the searched text. Returns -1, dst untouched, when no further
   match exists, which ends the search, and 0 when no search runs. */
KORVELAN_EXPORT int64_t QKStringRegexSearchNext(void* h, char16_t* dst);
/* ---- end of string object ---- */

/* ---- Maps: QKNumMap, QKStrMap, QKVoidMap, QKStrVoidMap ---- */
/* Ordered maps keyed by a signed 64-bit number (QKNumMap, QKVoidMap) or by a text (QKStrMap,
   QKStrVoidMap; compared unit by unit as unsigned 16-bit numbers, case-sensitively, a prefix
   before the longer key), holding copies of texts (QKNumMap, QKStrMap) or the caller's pointers
   (QKVoidMap, QKStrVoidMap; stored unchanged, never read or freed by the library). Keys and text
   values are copied in; handles of different families are not interchangeable.
   Iteration: StartLoop takes a snapshot of the keys; each GetNext returns the next snapshot key
   that still has an entry, in ascending order, and may erase it. Inserting and erasing entries
   meanwhile is allowed: erased keys are skipped, keys inserted after StartLoop are not returned,
   and a key erased and inserted again before its turn comes with its current value. Once
   GetNext has returned 0, it keeps returning 0 until the next StartLoop.
   Memory: Clear, Erase, GetNext, GetNextKey, SerializeSize and Serialize allocate nothing, so
   what they return is always the answer. An export that runs out of memory returns null or 0
   and leaves a valid map (Copy and the readers keep what they had added). For Insert, Update,
   ValueStr and ValueString that 0 also stands for an answer; Contains tells the two apart.
   Buffers receiving a text get its units and NUL: the caller sizes them (ValueLength + 1 units).
   Pair stream (QKNumMap, QKStrMap): little-endian UTF-16, per entry in key order the key text
   (QKNumMap: the key in signed decimal), a NUL unit, the value text and a NUL unit; then one NUL
   unit that ends the stream. */

/* Receives the reader's writable, NUL-terminated copies of one key and its value before the pair
   is inserted; may change their units in place (their lengths stay). */
typedef void (*QKStrMapPairCallback)(char16_t* key, char16_t* value);

/* Creates an empty number-keyed text map; null when memory runs out. */
KORVELAN_EXPORT void* QKNumMapCreate(void);
/* Destroys the map and its texts; null is ignored. */
KORVELAN_EXPORT void QKNumMapDelete(void* h);
/* Removes every entry; a running iteration skips the keys it had left. */
KORVELAN_EXPORT void QKNumMapClear(void* h);
/* Returns 1 when key has an entry. */
KORVELAN_EXPORT int32_t QKNumMapContains(void* h, int64_t key);
/* Adds key with a copy of text; returns 0 and changes nothing when key is present. */
KORVELAN_EXPORT int32_t QKNumMapInsert(void* h, int64_t key, const char16_t* text);
/* Replaces the value of a present key by a copy of text; returns 0 and adds nothing when key is
   absent. */
KORVELAN_EXPORT int32_t QKNumMapUpdate(void* h, int64_t key, const char16_t* text);
/* Adds a copy of every entry of source whose key target lacks; target's entries keep their
   values. */
KORVELAN_EXPORT void QKNumMapCopy(void* target, void* source);
/* Removes the entry of key; returns 0 when there is none. */
KORVELAN_EXPORT int32_t QKNumMapErase(void* h, int64_t key);
/* Writes the value of key and its NUL into buffer and returns 1; returns 0, buffer untouched,
   when key is absent. */
KORVELAN_EXPORT int32_t QKNumMapValue(void* h, int64_t key, char16_t* buffer);
/* Returns the length of key's value in units; 0 when key is absent. */
KORVELAN_EXPORT uint64_t QKNumMapValueLength(void* h, int64_t key);
/* Returns key's value as a text, never null; for an absent key an empty text shared by all maps.
   Borrowed: valid until the entry is erased or updated, the map is cleared (also by a read
   without append) or deleted; the shared empty text until the library is unloaded. */
KORVELAN_EXPORT const char16_t* QKNumMapValueRef(void* h, int64_t key);
/* Sets the string object's value to key's value as QKStringSet does and returns 1; returns 0,
   string untouched, when key is absent, and also when memory runs out (key present). */
KORVELAN_EXPORT int32_t QKNumMapValueStr(void* h, int64_t key, void* string);
/* Starts an iteration over the keys present now, ending any running one; returns 1. */
KORVELAN_EXPORT int32_t QKNumMapStartLoop(void* h);
/* Takes the next entry of the iteration: stores its key in *key, writes its value and NUL into
   buffer, erases it when erase is not 0, and returns 1; returns 0 when the iteration is over.
   *key receives every key taken, also one skipped because its entry has gone. */
KORVELAN_EXPORT int32_t QKNumMapGetNext(void* h, int64_t* key, char16_t* buffer, int32_t erase);
/* Returns the smallest key; 0 when the map is empty (ask QKNumMapSize to tell the two apart). */
KORVELAN_EXPORT int64_t QKNumMapFirstKey(void* h);
/* Returns the largest key; 0 when the map is empty. */
KORVELAN_EXPORT int64_t QKNumMapLastKey(void* h);
/* Returns the number of entries. */
KORVELAN_EXPORT uint64_t QKNumMapSize(void* h);
/* Returns the byte size of the map's pair stream (2 for an empty map). Ends a running
   iteration. */
KORVELAN_EXPORT uint64_t QKNumMapSerializeSize(void* h);
/* Writes the pair stream into buffer, which holds QKNumMapSerializeSize bytes (any alignment).
   Ends a running iteration. */
KORVELAN_EXPORT void QKNumMapSerialize(void* h, void* buffer);
/* Returns the map's cached serialised form, the pairs without the stream end (one zero byte for
   an empty map), and stores its byte size in *size; rebuilt only after a change; null when memory
   runs out. Leaves a running iteration alone. Borrowed: valid, unchanged, until the next call
   after a change of the map, or its deletion. */
KORVELAN_EXPORT const uint8_t* QKNumMapSerializeRef(void* h, uint64_t* size);
/* Reads the pair stream of size bytes at buffer into the map, first clearing it unless append is
   not 0. Each key text is a decimal number (leading white space and a sign allowed, what follows
   the digits ignored) to which keyOffset is added. Returns 1 when the buffer is used up; 0 at a
   key text that is no number in the signed 64-bit range, at a present key unless keepGoing is not
   0 (then the pair is skipped), or when memory runs out; the pairs read before stay. Reads
   nothing at or beyond size bytes. */
KORVELAN_EXPORT int32_t QKNumMapUnSerialize(void* h, const char16_t* buffer, uint64_t size,
                                            int32_t append, int64_t keyOffset, int32_t keepGoing);

/* Creates an empty text-keyed text map; null when memory runs out. */
KORVELAN_EXPORT void* QKStrMapCreate(void);
/* Destroys the map and its texts; null is ignored. */
KORVELAN_EXPORT void QKStrMapDelete(void* h);
/* Removes every entry; a running iteration skips the keys it had left. */
KORVELAN_EXPORT void QKStrMapClear(void* h);
/* Returns 1 when key has an entry. */
KORVELAN_EXPORT int32_t QKStrMapContains(void* h, const char16_t* key);
/* Adds a copy of key with a copy of text; returns 0 and changes nothing when key is present. */
KORVELAN_EXPORT int32_t QKStrMapInsert(void* h, const char16_t* key, const char16_t* text);
/* Removes the entry of key; returns 0 when there is none. */
KORVELAN_EXPORT int32_t QKStrMapErase(void* h, const char16_t* key);
/* Replaces the value of a present key by a copy of text; returns 0 and adds nothing when key is
   absent. */
KORVELAN_EXPORT int32_t QKStrMapUpdate(void* h, const char16_t* key, const char16_t* text);
/* Writes the value of key and its NUL into buffer and returns 1; returns 0, buffer untouched,
   when key is absent. */
KORVELAN_EXPORT int32_t QKStrMapValue(void* h, const char16_t* key, char16_t* buffer);
/* Makes the string object's value a copy of key's value (all its units) and returns 1; returns
   0, string untouched, when key is absent, and also when memory runs out (key present). */
KORVELAN_EXPORT int32_t QKStrMapValueString(void* h, const char16_t* key, void* string);
/* Returns key's value as a text, never null; for an absent key an empty text shared by all maps.
   Borrowed: as QKNumMapValueRef. */
KORVELAN_EXPORT const char16_t* QKStrMapValueRef(void* h, const char16_t* key);
/* Returns the length of key's value in units; 0 when key is absent. */
KORVELAN_EXPORT uint64_t QKStrMapValueLength(void* h, const char16_t* key);
/* Starts an iteration over the keys present now, ending any running one; returns 1. */
KORVELAN_EXPORT int32_t QKStrMapStartLoop(void* h);
/* Takes the next entry of the iteration: writes its key and its value, each with its NUL, into
   the buffers that are not null, erases it when erase is not 0, and returns 1; returns 0, the
   buffers untouched, when the iteration is over. */
KORVELAN_EXPORT int32_t QKStrMapGetNext(void* h, char16_t* keyBuffer, char16_t* valueBuffer,
                                        int32_t erase);
/* Takes the next key of the iteration as QKStrMapGetNext does, writing it when keyBuffer is not
   null; never erases. */
KORVELAN_EXPORT int32_t QKStrMapGetNextKey(void* h, char16_t* keyBuffer);
/* Returns the number of entries. */
KORVELAN_EXPORT uint64_t QKStrMapSize(void* h);
/* Returns the byte size of the map's pair stream (2 for an empty map). Ends a running
   iteration. */
KORVELAN_EXPORT uint64_t QKStrMapSerializeSize(void* h);
/* Writes the pair stream into buffer, which holds QKStrMapSerializeSize bytes (any alignment).
   Ends a running iteration. */
KORVELAN_EXPORT void QKStrMapSerialize(void* h, void* buffer);
/* Replaces the content of the map by the pairs of the stream of size bytes at buffer; the first
   pair of a key wins. Reads nothing at or beyond size bytes; when memory runs out, keeps the pairs
   read so far. */
KORVELAN_EXPORT void QKStrMapUnSerialize(void* h, const char16_t* buffer, uint64_t size);
/* Does what QKStrMapUnSerialize does, calling callback (when not null) on each pair before it is
   inserted. */
KORVELAN_EXPORT void QKStrMapUnSerializeEx(void* h, const char16_t* buffer, uint64_t size,
                                           QKStrMapPairCallback callback);

/* Creates an empty number-keyed pointer map; null when memory runs out. */
KORVELAN_EXPORT void* QKVoidMapCreate(void);
/* Destroys the map; what its pointers point to is not touched. Null is ignored. */
KORVELAN_EXPORT void QKVoidMapDelete(void* h);
/* Removes every entry; a running iteration skips the keys it had left. */
KORVELAN_EXPORT void QKVoidMapClear(void* h);
/* Returns 1 when key has an entry. */
KORVELAN_EXPORT int32_t QKVoidMapContains(void* h, int64_t key);
/* Adds key with the pointer stored at *pointer (not the address itself); returns 0 and changes
   nothing when key is present. */
KORVELAN_EXPORT int32_t QKVoidMapInsert(void* h, int64_t key, void* const* pointer);
/* Removes the entry of key; returns 0 when there is none. */
KORVELAN_EXPORT int32_t QKVoidMapErase(void* h, int64_t key);
/* Stores key's pointer in *pointer and returns 1; returns 0, *pointer untouched, when key is
   absent. */
KORVELAN_EXPORT int32_t QKVoidMapValue(void* h, int64_t key, void** pointer);
/* Starts an iteration over the keys present now, ending any running one; returns 1. */
KORVELAN_EXPORT int32_t QKVoidMapStartLoop(void* h);
/* Takes the next entry of the iteration: stores its key in *key and its pointer in *pointer,
   erases it when erase is not 0, and returns 1; returns 0 when the iteration is over. *key
   receives every key taken, also one skipped because its entry has gone. */
KORVELAN_EXPORT int32_t QKVoidMapGetNext(void* h, int64_t* key, void** pointer, int32_t erase);

/* Creates an empty text-keyed pointer map; null when memory runs out. */
KORVELAN_EXPORT void* QKStrVoidMapCreate(void);
/* Destroys the map; what its pointers point to is not touched. Null is ignored. */
KORVELAN_EXPORT void QKStrVoidMapDelete(void* h);
/* Removes every entry; a running iteration skips the keys it had left. */
KORVELAN_EXPORT void QKStrVoidMapClear(void* h);
/* Returns 1 when key has an entry. */
KORVELAN_EXPORT int32_t QKStrVoidMapContains(void* h, const char16_t* key);
/* Adds a copy of key with the pointer stored at *pointer (not the address itself); returns 0 and
   changes nothing when key is present. */
KORVELAN_EXPORT int32_t QKStrVoidMapInsert(void* h, const char16_t* key, void* const* pointer);
/* Removes the entry of key; returns 0 when there is none. */
KORVELAN_EXPORT int32_t QKStrVoidMapErase(void* h, const char16_t* key);
/* Stores key's pointer in *pointer and returns 1; returns 0, *pointer untouched, when key is
   absent. */
KORVELAN_EXPORT int32_t QKStrVoidMapValue(void* h, const char16_t* key, void** pointer);
/* Starts an iteration over the keys present now, ending any running one; returns 1. */
KORVELAN_EXPORT int32_t QKStrVoidMapStartLoop(void* h);
/* Takes the next entry of the iteration: writes its key and NUL into keyBuffer when not null,
   stores its pointer in *pointer, erases it when erase is not 0, and returns 1; returns 0, both
   destinations untouched, when the iteration is over. */
KORVELAN_EXPORT int32_t QKStrVoidMapGetNext(void* h, char16_t* keyBuffer, void** pointer,
                                            int32_t erase);
/* Returns the number of entries. */
KORVELAN_EXPORT uint64_t QKStrVoidMapSize(void* h);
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
   buffer per thread, shared by QKStrVecDataAt and QKStrVecDataLast on every vector: valid until
   the same thread's next call of either function or the thread's end; it outlives the element.
   Another thread's calls never touch it. */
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
/* A directed graph of nodes numbered by signed 64-bit ids. A node carries the caller's pointer
   (node data) and a primary flag; a link goes from a node to a child id and carries a pointer of
   its own (link data). The graph never reads through the data: it passes each pointer once to a
   release callback when the graph is cleared or deleted. No self-links, at most one link per
   ordered pair, and no removal of single nodes or links. A link may lead to an id that is not a
   node yet; the walks pass such children over (the link lists still report the link's data).
   Walks are depth-first and take the children of a node highest id first. Every list function
   returns a new vector (QKVoidVec or QKNumVec), empty when the start id is not a node, which the
   caller frees with QKVoidVecDelete or QKNumVecDelete; null only when memory runs out. */

/* Receives node or link data when the graph is cleared or deleted. */
typedef void (*QKGraphRelease)(void* data);

/* Creates an empty graph with a release callback for node data and one for link data (either
   may be null); null when memory runs out. */
KORVELAN_EXPORT void* QKGraphCreate(QKGraphRelease nodeRelease, QKGraphRelease linkRelease);
/* Clears the graph as QKGraphClear does (pointers added by callbacks meanwhile included), then
   destroys it; null is ignored. */
KORVELAN_EXPORT void QKGraphDelete(void* h);
/* Adds node id with its primary flag and data; returns 0, the node unchanged, when id exists,
   and 0, nothing added, when memory runs out (QKGraphNodeExists tells the two apart). */
KORVELAN_EXPORT int32_t QKGraphAddNode(void* h, int64_t id, int32_t primary, void* data);
/* Returns the data of node id; null when id is not a node. */
KORVELAN_EXPORT void* QKGraphNodeData(void* h, int64_t id);
/* Returns the primary flag of node id; 0 when id is not a node. */
KORVELAN_EXPORT int32_t QKGraphIsPrimary(void* h, int64_t id);
/* Sets the primary flag of node id; does nothing when id is not a node. */
KORVELAN_EXPORT void QKGraphSetPrimary(void* h, int64_t id, int32_t primary);
/* Returns 1 when id is a node. */
KORVELAN_EXPORT int32_t QKGraphNodeExists(void* h, int64_t id);
/* Returns 1 when from is a node with a link to to. */
KORVELAN_EXPORT int32_t QKGraphLinkExists(void* h, int64_t from, int64_t to);
/* Adds the link from -> to with its data; returns 0 when from equals to, the link exists (its
   data stays) or from is not a node, and 0, nothing added, when memory runs out. to need not be
   a node yet. */
KORVELAN_EXPORT int32_t QKGraphAddLink(void* h, int64_t from, int64_t to, void* data);
/* Returns the data of the link from -> to; null when there is no such link. */
KORVELAN_EXPORT void* QKGraphLinkData(void* h, int64_t from, int64_t to);
/* Returns the data of the nodes reached from id in walk order, that of id first when
   includeSelf is true; with directOnly, of id's children in ascending id instead. */
KORVELAN_EXPORT void* QKGraphAllChildNodes(void* h, int64_t id, int32_t includeSelf,
                                           int32_t directOnly);
/* Returns the ids of the nodes reached from id in walk order, id first when includeSelf is
   true. */
KORVELAN_EXPORT void* QKGraphAllChildren(void* h, int64_t id, int32_t includeSelf);
/* Returns the data of every link of every node reached from id, each node's links in ascending
   child id; with directOnly, of id's own links only. */
KORVELAN_EXPORT void* QKGraphAllChildLinks(void* h, int64_t id, int32_t directOnly);
/* Returns every node id in ascending order. */
KORVELAN_EXPORT void* QKGraphAllNodes(void* h);
/* Returns the data of every link: nodes in ascending id, each node's links in ascending child
   id. */
KORVELAN_EXPORT void* QKGraphAllLinksData(void* h);
/* Returns the primary ids, each after every primary id it reaches through links, and writes 1
   to *hasLoop when the graph has a loop (whose ids then come in finishing order), else 0; null,
   with 0 written, when memory runs out. */
KORVELAN_EXPORT void* QKGraphAllNodesPrimaryDepSorted(void* h, int32_t* hasLoop);
/* Returns 1 when a link path leads from some node back to itself. Cannot run out of memory
   (adding a node takes what the walk needs), so 0 always means that there is no loop. */
KORVELAN_EXPORT int32_t QKGraphHaveLoops(void* h);
/* Removes every node and link: nodes in ascending id, for each the link callback with the data
   of each of its links in ascending child id, then the node callback with its data. A node is
   out of the graph when its callbacks run. Nodes and links that a callback adds meanwhile (also
   through a QKGraphClear of its own) are released by this same call, in a further round in
   ascending id, so every pointer is released once and the graph ends empty; a callback that
   adds a node every time it runs keeps the call from returning. The graph stays usable and
   keeps its callbacks. */
KORVELAN_EXPORT void QKGraphClear(void* h);
/* Returns 1 when a walk from one root (a node that no link enters, other than a link closing a
   loop back to it) reaches some node along two different paths, or the graph has a loop.
   Cannot run out of memory, as QKGraphHaveLoops. */
KORVELAN_EXPORT int32_t QKGraphHasDifferentPathsOrLoops(void* h);
/* ---- end of graph ---- */

/* ---- Sized-block vector: QKNVoidVec ---- */
/* An ordered list of byte blocks. An entry added with a size above 0 holds the vector's own
   copy of the bytes (valid until QKNVoidVecClear or QKNVoidVecDelete, also after a pop); one
   added with size 0 holds the caller's pointer unchanged. The block list is the serialised
   form: per entry, in order, the size as 8 bytes little-endian and then that many data bytes,
   with no header, count or terminator. */

/* Creates an empty sized-block vector; null when memory runs out. */
KORVELAN_EXPORT void* QKNVoidVecCreate(void);
/* Destroys the vector with its copies and its block-list buffer; null is ignored. */
KORVELAN_EXPORT void QKNVoidVecDelete(void* h);
/* Appends a copy of the size bytes at src; with size 0 appends the pointer src itself (any
   value, null included). */
KORVELAN_EXPORT void QKNVoidVecAdd(void* h, void* src, uint64_t size);
/* Returns the data of entry i; null when i is not below the count. */
KORVELAN_EXPORT void* QKNVoidVecDataAt(void* h, uint64_t i);
/* Returns the data of the last entry, null when there is none; removes the entry afterwards
   when pop is true. */
KORVELAN_EXPORT void* QKNVoidVecDataLast(void* h, int32_t pop);
/* Returns the number of entries. */
KORVELAN_EXPORT uint64_t QKNVoidVecSize(void* h);
/* Removes every entry and frees every copy; the kept comparison stays. */
KORVELAN_EXPORT void QKNVoidVecClear(void* h);
/* Sorts the entries (not stable) by less, called with two data pointers, which the vector then
   keeps; null sorts by the function kept before, or by data address when none was ever given.
   Takes no lock. */
KORVELAN_EXPORT void QKNVoidVecSort(void* h, QKVoidLess less);
/* Returns the block list of the current entries and stores its length in bytes in *length;
   null and 0 when there are no entries or memory runs out. Owned by the vector: valid until
   the next QKNVoidVecSerialize on it or its deletion. */
KORVELAN_EXPORT const void* QKNVoidVecSerialize(void* h, uint64_t* length);
/* Appends the entries of the block list of length bytes at block; never reads beyond them.
   Returns 0 at the first record whose size field or data passes the end or whose size is 0
   (the entries of the records before it stay), else 1. */
KORVELAN_EXPORT int32_t QKNVoidVecUnserialize(void* h, const void* block, uint64_t length);
/* ---- end of sized-block vector ---- */

/* ---- Mutex: QKMutex ---- */
/* A non-recursive timed mutex for the threads of one process; every function but Create and
   Delete may run on several threads at once. The lock is released by the thread that holds it,
   and a mutex is not deleted while held or waited for. */

/* Creates a free mutex; null when that fails. */
KORVELAN_EXPORT void* QKMutexCreate(void);
/* Destroys the mutex; null is ignored. */
KORVELAN_EXPORT void QKMutexDelete(void* h);
/* Takes the lock, waiting as long as another holder keeps it. */
KORVELAN_EXPORT void QKMutexLock(void* h);
/* Takes the lock when it is free and returns 1; returns 0 at once when it is held (also by
   the calling thread). */
KORVELAN_EXPORT int32_t QKMutexTryLock(void* h);
/* Returns the address of the std::timed_mutex behind the handle: the handle itself, for C++
   callers built with the same standard library. */
KORVELAN_EXPORT void* QKMutexInnerObject(void* h);
/* Takes the lock when it becomes free within milliseconds (monotonic clock) and returns 1,
   else 0; 0 or less tries once without waiting, INT64_MAX waits as QKMutexLock does. */
KORVELAN_EXPORT int32_t QKMutexTryLockFor(void* h, int64_t milliseconds);
/* Releases the lock and wakes one waiting thread. */
KORVELAN_EXPORT void QKMutexUnlock(void* h);
/* ---- end of mutex ---- */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* WRAPQK_H_ */
