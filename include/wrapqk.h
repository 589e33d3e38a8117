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
/* ---- end of string object ---- */

/* ---- Maps: QKNumMap, QKStrMap, QKVoidMap, QKStrVoidMap ---- */
/* ---- end of maps ---- */

/* ---- Vectors: QKVoidVec, QKNumVec, QKStrVec ---- */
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
