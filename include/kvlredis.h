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
/* ---- end of configuration store ---- */

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* KVLREDIS_H_ */
