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
   7. Threads: a handle, the global one included, is used by one thread at a time; the library
      takes no lock around it. The process-wide objects (the global Redis client, the store of
      the kvlConf functions and the INI engine of the two path functions) are each made exactly
      once, also when several threads make the first call together; a making that fails leaves
      the object unmade, and the next call tries again. The texts returned by kvlRedisLastEror,
      kvlIniGetFullPath and kvlInitGetUserFullPath live in one buffer per thread.
   8. The process environment is written by kvlRedisCreateByArgs and kvlRedisCreateByArgsLocal
      (the Redis settings of their argument list, and VELMORBYINI), kvlConfSetCurrentUser and
      kvlInitGetUserFullPath (VELMORINIUSER). The environment is one for the whole process: a
      thread or a child process started meanwhile sees the new values.

   Environment variables read
   - VELMORREDISHOST: the Redis server, "host:port"; unset: the local machine on port 6379.
   - VELMORREDISPASSWORD: the password sent with AUTH; unset: none.
   - VELMORREDISTIMEOUT: the time-out in whole seconds (read as wcstol does) of the connect and of
     every wait of a command; unset or no number: 6.
   - VELMORREDISCLUSTERNAME: the master name that the Sentinel servers watch; unset: no Sentinel.
   - VELMORREDISSENTINEL0 .. VELMORREDISSENTINEL9: the Sentinel servers, "host:port" each.
   - VELMORNET: set to anything: a client connects to the default server even without a host.
   - VELMORBYINI, read three ways: a Redis client is made for the default server when it is set
     and not exactly "0"; the configuration store keeps its settings in Redis when it is set and
     not exactly "1" (else in INI files); the argument list of kvlRedisCmdParams holds "-noini"
     when its first character is '0'.
   - VELMORINI, VELMORINIORIG: the INI file names of per-user and of shared settings; unset:
     "velmor.ini".
   - VELMORINIUSER: the current user, in decimal, while the store knows none.
   - KVL_WINDOWS_DIR: the folder that stands for the Windows directory (unset: /etc);
     XDG_CONFIG_HOME or HOME/.config: the user's configuration folder, where INI files go under
     Korvelan/Config/ when the Windows directory cannot be written; LOCALAPPDATA: the virtual
     store an INI file is moved from. */
#ifndef KVLREDIS_H_
#define KVLREDIS_H_

/* The version of libkvlredis that this header belongs to; the major number is that of the
   library's SONAME (libkvlredis.so.1), and the three together are the CMake package version. */
#define KVLREDIS_VERSION_MAJOR 1
#define KVLREDIS_VERSION_MINOR 0
#define KVLREDIS_VERSION_PATCH 0

#include <stddef.h>
#include <stdint.h>
#include <uchar.h>

#include "korvelan/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Redis client: kvlRedis ---- */
/* A handle is a Redis client whose settings come from the process environment
   (VELMORREDISHOST, VELMORREDISPASSWORD, VELMORREDISTIMEOUT, VELMORREDISCLUSTERNAME,
   VELMORREDISSENTINEL0..9, VELMORBYINI, VELMORNET; above) as they are when it is made. Calls
   block on the network: the connection for up to the time-out (6 s unless VELMORREDISTIMEOUT says
   otherwise), and a command until its reply arrives or no progress was made for the time-out;
   through Sentinel a command may also be held for up to the time-out while a failover runs.
   A null handle gives the
   call's failure result. A null text counts as the empty text; a null out-pointer is allowed and
   that output is then not stored. The reason of a failure is read with kvlRedisLastEror. */

/* Returns the process-wide client, made on the first call from the environment of that moment
   (once, also when several threads make that call together). Owned by the library;
   kvlRedisDelete leaves it alone. Null when it could not be made; the next call tries again. */
KORVELAN_EXPORT void* kvlRedisGetGlobal(void);
/* Makes a client from the environment. Null on failure. */
KORVELAN_EXPORT void* kvlRedisCreate(void);
/* Copies the Redis options of argv ("-rh", "-rn", "-rp", "-rr", "-r0".."-r9", "-noini") into
   the process environment, for the whole process, then makes a client from it. argv holds argc
   texts. */
KORVELAN_EXPORT void* kvlRedisCreateByArgs(int64_t argc, const char16_t* const* argv);
/* As kvlRedisCreateByArgs, but the client connects only when argv holds "-noini"; otherwise it
   only leaves the settings in the environment and answers every call with its failure value. */
KORVELAN_EXPORT void* kvlRedisCreateByArgsLocal(int64_t argc, const char16_t* const* argv);
/* Destroys a client and closes its connection; a null handle and the global client are left
   alone. */
KORVELAN_EXPORT void kvlRedisDelete(void* h);
/* Returns 1 when the client holds a working connection now; never connects. */
KORVELAN_EXPORT int32_t kvlRedisConnected(void* h);
/* Returns the reason of the client's last failure, or the empty text. Borrowed: one buffer per
   thread for all handles, valid until the same thread's next kvlRedisLastEror call or the
   thread's end; another thread's calls never touch it. (The name is spelled "Eror"; callers
   bind to it by that name.) */
KORVELAN_EXPORT const char16_t* kvlRedisLastEror(void* h);
/* Reads a text value into buf (room n units, always NUL-terminated, cut to n - 1 units, the
   rest up to n filled with zeros). An absent key gives the empty text and *isNil = 1. On failure
   buf and *isNil are not touched. */
KORVELAN_EXPORT int32_t kvlRedisGetString(void* h, const char16_t* key, char16_t* buf, uint64_t n,
                                          int32_t* isNil);
/* Returns the key's text, empty for an absent key, null on failure. Borrowed: valid until the
   next kvlRedisGetStringRef on the handle, its deletion or (through Sentinel) a change of
   master. */
KORVELAN_EXPORT const char16_t* kvlRedisGetStringRef(void* h, const char16_t* key);
/* Stores a text, expiring after expire seconds unless expire is 0. With onlyIfAbsent set an
   existing key makes the call fail, with the last-error text ending in "the key is already
   exists" (so worded; callers compare against this text). */
KORVELAN_EXPORT int32_t kvlRedisSetString(void* h, const char16_t* key, const char16_t* value,
                                          int32_t expire, int32_t onlyIfAbsent);
/* Reads the key's value as a decimal 64-bit number; an absent key gives 0 and *isNil = 1. After
   a failure *value is 0 (a text that is no number, a lost connection) except where no command
   was tried: a null handle, a client without an implementation, or a Sentinel group without a
   reachable master leaves it as it was. *isNil is not written on failure. */
KORVELAN_EXPORT int32_t kvlRedisGetNum(void* h, const char16_t* key, int64_t* value,
                                       int32_t* isNil);
/* Stores a number as its decimal text. */
KORVELAN_EXPORT int32_t kvlRedisSetNum(void* h, const char16_t* key, int64_t value, int32_t expire,
                                       int32_t onlyIfAbsent);
/* Points *data at the value's bytes and sets *size; an absent key gives null, 0 and *isNil = 1.
   Borrowed: valid until the next key call on the handle (kvlRedisGetString to
   kvlRedisIncrementKey), its deletion or (through Sentinel) a change of master. */
KORVELAN_EXPORT int32_t kvlRedisGetBinary(void* h, const char16_t* key, void** data, uint64_t* size,
                                          int32_t* isNil);
/* Stores size bytes unchanged. data may be null only with size 0: null data with another size
   fails, sends nothing and leaves the stored value as it was. */
KORVELAN_EXPORT int32_t kvlRedisSetBinary(void* h, const char16_t* key, const void* data,
                                          uint64_t size, int32_t expire, int32_t onlyIfAbsent);
/* Appends size bytes to an existing key and returns its new length; a missing key is not
   created. Returns UINT64_MAX on failure or for a missing key. data may be null only with size
   0, as for kvlRedisSetBinary. */
KORVELAN_EXPORT uint64_t kvlRedisAppendBinary(void* h, const char16_t* key, const void* data,
                                              uint64_t size);
/* Deletes the key; an absent key is no failure. */
KORVELAN_EXPORT int32_t kvlRedisDelKey(void* h, const char16_t* key);
/* Sets the key's lock (the key followed by ":lock"), which does not expire by itself. */
KORVELAN_EXPORT int32_t kvlRedisLockKey(void* h, const char16_t* key);
/* Returns 1 when the key's lock is set. */
KORVELAN_EXPORT int32_t kvlRedisLockedKey(void* h, const char16_t* key);
/* Removes the key's lock. */
KORVELAN_EXPORT int32_t kvlRedisUnlockKey(void* h, const char16_t* key);
/* Adds one to the key's number on the server and stores the new value in *value. */
KORVELAN_EXPORT int32_t kvlRedisIncrementKey(void* h, const char16_t* key, int64_t* value);
/* Returns the milliseconds of the last command; 0.0 for a null handle. */
KORVELAN_EXPORT double kvlRedisLastCommandDuration(void* h);
/* Sets the sum of command durations to 0. */
KORVELAN_EXPORT void kvlRedisAccDurationReset(void* h);
/* Returns the milliseconds of all commands since the client was made or the last reset; 0.0
   for a null handle. */
KORVELAN_EXPORT double kvlRedisAccDurationGet(void* h);
/* Returns the client's settings as an argument list for a child process. Borrowed: valid until
   the next kvlRedisCmdParams on the handle or its deletion. The list holds the password when
   one is set. */
KORVELAN_EXPORT const char16_t* kvlRedisCmdParams(void* h);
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
   Integer settings are 32-bit in the store: only the low 32 bits of a value are used. The store
   is made once, also when several threads make the first call together; it is not locked, so
   the caller serialises the calls, and kvlConfClear runs while no other thread is in a kvlConf
   call. The setting numbers have names in <korvelan/config/config_item_key.h>. */

/* Destroys the process-wide store; the next call makes a new one from the environment. */
KORVELAN_EXPORT void kvlConfClear(void);
/* Sets the current user; writes VELMORINIUSER=<user> into the process environment. */
KORVELAN_EXPORT void kvlConfSetCurrentUser(int64_t user);
/* Returns the current user; 0 when there is none or no store yet (none is made). */
KORVELAN_EXPORT int64_t kvlConfGetCurrentUser(void);
/* Returns the integer setting, or `def`. */
KORVELAN_EXPORT int64_t kvlConfGetInt(int32_t key, int64_t def, const char16_t* ini);
/* As kvlConfGetInt, for the key name of the setting followed by `suffix`. */
KORVELAN_EXPORT int64_t kvlConfGetIntPfx(int32_t key, const char16_t* suffix, int64_t def,
                                         const char16_t* ini);
/* Writes the integer setting; returns 1 or 0. */
KORVELAN_EXPORT int64_t kvlConfSetInt(int32_t key, int64_t value, const char16_t* ini);
/* As kvlConfSetInt, for the key name of the setting followed by `suffix`. */
KORVELAN_EXPORT int64_t kvlConfSetIntPfx(int32_t key, const char16_t* suffix, int64_t value,
                                         const char16_t* ini);
/* Copies the setting, or `def`, into `buffer`. */
KORVELAN_EXPORT uint64_t kvlConfGetString(int32_t key, const char16_t* def, char16_t* buffer,
                                          uint64_t room, const char16_t* ini);
/* As kvlConfGetString, for the key name of the setting followed by `suffix`. */
KORVELAN_EXPORT uint64_t kvlConfGetStringPfx(int32_t key, const char16_t* suffix,
                                             const char16_t* def, char16_t* buffer, uint64_t room,
                                             const char16_t* ini);
/* As kvlConfGetString, for the setting named by its section and name (exact, case-sensitive);
   one that has no row in the table gives the default and 0. */
KORVELAN_EXPORT uint64_t kvlConfGetStringSec(const char16_t* section, const char16_t* name,
                                             const char16_t* def, char16_t* buffer, uint64_t room,
                                             const char16_t* ini);
/* As kvlConfGetStringSec, for the key name `name` followed by `suffix`. */
KORVELAN_EXPORT uint64_t kvlConfGetStringSecPfx(const char16_t* section, const char16_t* name,
                                                const char16_t* suffix, const char16_t* def,
                                                char16_t* buffer, uint64_t room,
                                                const char16_t* ini);
/* Writes the setting; an empty value deletes it. Returns nonzero on success, 0 on failure. */
KORVELAN_EXPORT uint64_t kvlConfSetString(int32_t key, const char16_t* value, const char16_t* ini);
/* As kvlConfSetString, for the key name of the setting followed by `suffix`. */
KORVELAN_EXPORT uint64_t kvlConfSetStringPfx(int32_t key, const char16_t* suffix,
                                             const char16_t* value, const char16_t* ini);
/* As kvlConfSetString, for the setting named by its section and name (exact, case-sensitive);
   one that has no row in the table is not written and gives 0. */
KORVELAN_EXPORT uint64_t kvlConfSetStringSec(const char16_t* section, const char16_t* name,
                                             const char16_t* value, const char16_t* ini);
/* As kvlConfSetStringSec, for the key name `name` followed by `suffix`. */
KORVELAN_EXPORT uint64_t kvlConfSetStringSecPfx(const char16_t* section, const char16_t* name,
                                                const char16_t* suffix, const char16_t* value,
                                                const char16_t* ini);
/* Returns the full path of the INI file `ini` (the name unchanged when it holds a separator or
   no writable place is found). The first call for a name may create the folders Korvelan/Config/
   under the user's configuration folder and the INI file there, copied from the Windows directory
   or moved from the virtual store. Borrowed: one buffer per thread, valid until the same
   thread's next call of this function or the thread's end. */
KORVELAN_EXPORT const char16_t* kvlIniGetFullPath(const char16_t* ini);
/* Returns the path of the user's own copy of `ini` (the name unchanged for user 0); the current
   user of the INI engine and VELMORINIUSER are switched to `user` for the call and then set
   back, to "0" when there was none. Writes the process environment: another thread reading
   VELMORINIUSER meanwhile may see `user`. Borrowed: one buffer per thread, valid until the same
   thread's next call of this function or the thread's end. (The name is spelled "Init"; callers
   bind to it by that name.) */
KORVELAN_EXPORT const char16_t* kvlInitGetUserFullPath(const char16_t* ini, int64_t user);
/* ---- end of configuration store ---- */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KVLREDIS_H_ */
