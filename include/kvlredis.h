/* kvlredis: a blocking Redis client and the suite's configuration store, for C callers.

   Conventions
   1. Handles are opaque pointers made by a Create function and released by the matching Delete
      function; Delete accepts a null handle.
   2. Text is NUL-terminated UTF-16 (char16_t). A null text counts as the empty text.
   3. Booleans are int32_t: 0 is false, any other value true; functions that report success
      return 1 or 0.
   4. Every copy into a caller's buffer is bounded by the size the caller passes and always ends
      with a NUL.
   5. Texts returned by the library belong to it; each function says how long they stay valid.
   6. No call throws or aborts: failures are reported by the result and by the last-error text.
   7. A handle is used by one thread at a time. */
#ifndef KVLREDIS_H_
#define KVLREDIS_H_

#include <stddef.h>
#include <stdint.h>
#include <uchar.h>

#include "korvelan/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Redis client: kvlRedis ---- */
/* ---- end of Redis client ---- */

/* ---- Configuration store: kvlConf, kvlIniGetFullPath, kvlInitGetUserFullPath ---- */
/* The kvlConf functions work on one process-wide store, made by the first call that needs it;
   it keeps its settings in INI files, or in Redis when VELMORBYINI is set to anything but "1".
   A setting is named by its key number (a value without a row in the table names no setting) or
   by its section and name. `ini` is the INI file name; empty means VELMORINI for per-user
   settings, VELMORINIORIG for shared ones, else "velmor.ini". The Pfx forms append `suffix` to
   the setting's key. Reads of a setting the table does not hold give the default (copied into
   `buffer`, result 0); writes of one give 0. String reads fill at most `room` units of `buffer`
   and leave it NUL-terminated; a null buffer receives nothing. String read results: with INI
   files the number of units placed, with Redis 1 when the value was found, 0 for the default.
   Integer settings are 32-bit in the store: only the low 32 bits of a value are used. The first
   call of the family completes before another thread calls it; calls are serialised by the
   caller. */

/* Destroys the process-wide store; the next call makes a new one from the environment. */
KORVELAN_EXPORT void kvlConfClear(void);
/* Sets the current user (also written to VELMORINIUSER for the whole process). */
KORVELAN_EXPORT void kvlConfSetCurrentUser(int64_t user);
/* Returns the current user; 0 when there is none or no store yet (none is made). */
KORVELAN_EXPORT int64_t kvlConfGetCurrentUser(void);
/* Returns the integer setting, or `def`. */
KORVELAN_EXPORT int64_t kvlConfGetInt(int32_t key, int64_t def, const char16_t* ini);
KORVELAN_EXPORT int64_t kvlConfGetIntPfx(int32_t key, const char16_t* suffix, int64_t def,
                                         const char16_t* ini);
/* Writes the integer setting; returns 1 or 0. */
KORVELAN_EXPORT int64_t kvlConfSetInt(int32_t key, int64_t value, const char16_t* ini);
KORVELAN_EXPORT int64_t kvlConfSetIntPfx(int32_t key, const char16_t* suffix, int64_t value,
                                         const char16_t* ini);
/* Copies the setting, or `def`, into `buffer`. */
KORVELAN_EXPORT uint64_t kvlConfGetString(int32_t key, const char16_t* def, char16_t* buffer,
                                          uint64_t room, const char16_t* ini);
KORVELAN_EXPORT uint64_t kvlConfGetStringPfx(int32_t key, const char16_t* suffix,
                                             const char16_t* def, char16_t* buffer, uint64_t room,
                                             const char16_t* ini);
KORVELAN_EXPORT uint64_t kvlConfGetStringSec(const char16_t* section, const char16_t* name,
                                             const char16_t* def, char16_t* buffer, uint64_t room,
                                             const char16_t* ini);
KORVELAN_EXPORT uint64_t kvlConfGetStringSecPfx(const char16_t* section, const char16_t* name,
                                                const char16_t* suffix, const char16_t* def,
                                                char16_t* buffer, uint64_t room,
                                                const char16_t* ini);
/* Writes the setting; an empty value deletes it. Returns nonzero on success, 0 on failure. */
KORVELAN_EXPORT uint64_t kvlConfSetString(int32_t key, const char16_t* value, const char16_t* ini);
KORVELAN_EXPORT uint64_t kvlConfSetStringPfx(int32_t key, const char16_t* suffix,
                                             const char16_t* value, const char16_t* ini);
KORVELAN_EXPORT uint64_t kvlConfSetStringSec(const char16_t* section, const char16_t* name,
                                             const char16_t* value, const char16_t* ini);
KORVELAN_EXPORT uint64_t kvlConfSetStringSecPfx(const char16_t* section, const char16_t* name,
                                                const char16_t* suffix, const char16_t* value,
                                                const char16_t* ini);
/* Returns the full path of the INI file `ini` (the name unchanged when it holds a separator or
   no writable place is found). Borrowed: valid until the next call of this function from any
   thread. */
KORVELAN_EXPORT const char16_t* kvlIniGetFullPath(const char16_t* ini);
/* Returns the path of the user's own copy of `ini` (the name unchanged for user 0); the current
   user of the INI engine and VELMORINIUSER are switched to `user` for the call and then set
   back. Borrowed: valid until the next call of this function from any thread. */
KORVELAN_EXPORT const char16_t* kvlInitGetUserFullPath(const char16_t* ini, int64_t user);
/* ---- end of configuration store ---- */

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KVLREDIS_H_ */
