// The pair stream of the text-valued maps: its size, its writer and its two readers.
//
// A pair stream is little-endian UTF-16 with no header or alignment: per entry, in ascending key
// order, the key text (a number-keyed map writes the key in signed decimal), a NUL unit, the value
// text and a NUL unit; then one NUL unit that ends the stream. The readers take the size they are
// given as exact: they never read beyond it, an odd last byte is ignored, a text without a NUL
// unit ends at the end of the buffer, and a key text without a value after it is dropped.
#ifndef KORVELAN_CONTAINERS_MAP_SERIAL_H_
#define KORVELAN_CONTAINERS_MAP_SERIAL_H_

#include <cstdint>

#include "containers/pmap.h"

namespace korvelan {

// The callback of ReadStrPairs: the reader's writable copies of one key and its value, each
// NUL-terminated. It may change units in place; the lengths stay as read.
using PairCallback = void (*)(char16_t* key, char16_t* value);

// The byte size of the map's pair stream. Runs the map's own iteration, so a caller's running
// iteration ends. Allocates nothing.
uint64_t PairStreamSize(NumMap& map) noexcept;
uint64_t PairStreamSize(StrMap& map) noexcept;

// Writes the pair stream at `out` (any alignment), which holds PairStreamSize(map) bytes. Runs
// the map's own iteration, so a caller's running iteration ends. Allocates nothing.
void WritePairStream(NumMap& map, void* out) noexcept;
void WritePairStream(StrMap& map, void* out) noexcept;

// Reads the pairs of `bytes` bytes at `buffer` into `map`, after clearing it unless `append`.
// Each key text is a decimal number (leading white space and a sign allowed, anything after the
// digits ignored) to which `keyOffset` is added with wrap-around. Returns false when a key text
// is no number in the signed 64-bit range, or when a key is present already and `keepGoing` is
// false (with `keepGoing` such a pair is skipped); true when the buffer is used up. The pairs
// read before a failure stay in the map. Throws std::bad_alloc, keeping the pairs read so far.
bool ReadNumPairs(NumMap& map, const void* buffer, uint64_t bytes, bool append, int64_t keyOffset,
                  bool keepGoing);

// Replaces the content of `map` by the pairs of `bytes` bytes at `buffer`, calling `callback`
// (when not null) on each pair before it is inserted. The first pair of a key wins. Throws
// std::bad_alloc, keeping the pairs read so far.
void ReadStrPairs(StrMap& map, const void* buffer, uint64_t bytes, PairCallback callback);

}  // namespace korvelan

#endif  // KORVELAN_CONTAINERS_MAP_SERIAL_H_
