// Feeds arbitrary bytes to the number-keyed map's pair-stream reader. The first byte picks the
// reader's options and the buffer's alignment; the rest is the stream, in an exact-size buffer so
// that any read past the given size is caught. Whatever was read must survive a round trip
// through the map's own stream and cached form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pair_stream_input.h"
#include "wrapqk.h"

namespace {

// Reads `bytes` bytes at `stream` into a fresh map; aborts unless that gives the entries of `map`.
// No value of `map` is longer than `maxUnits`.
void ExpectSameAfterReading(void* map, const void* stream, uint64_t bytes, uint64_t maxUnits) {
  void* back = QKNumMapCreate();
  if (QKNumMapUnSerialize(back, static_cast<const char16_t*>(stream), bytes, 0, 0, 0) != 1)
    std::abort();
  if (QKNumMapSize(back) != QKNumMapSize(map)) std::abort();
  std::unique_ptr<char16_t[]> value(new char16_t[maxUnits + 1]);
  int64_t key = 0;
  QKNumMapStartLoop(map);
  while (QKNumMapGetNext(map, &key, value.get(), 0) != 0) {
    if (QKNumMapContains(back, key) == 0) std::abort();
    const char16_t* stored = QKNumMapValueRef(back, key);
    for (uint64_t i = 0;; ++i) {
      if (stored[i] != value[i]) std::abort();
      if (stored[i] == 0) break;
    }
  }
  QKNumMapDelete(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const PairStreamInput input(data, size);
  const uint8_t options = input.options;
  const bool append = (options & 2) != 0;
  const bool keepGoing = (options & 4) != 0;
  const int64_t offsets[] = {0, 1, -1, INT64_MAX, INT64_MIN, 1000};
  const int64_t offset = offsets[(options >> 3) % 6];

  void* map = QKNumMapCreate();
  if (append) QKNumMapInsert(map, 5, u"present");
  QKNumMapUnSerialize(map, input.units(), input.size, append, offset, keepGoing);

  const uint64_t bytes = QKNumMapSerializeSize(map);
  std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]);
  QKNumMapSerialize(map, out.get());
  if (out[bytes - 1] != 0 || out[bytes - 2] != 0) std::abort();
  ExpectSameAfterReading(map, out.get(), bytes, input.size / 2 + 8);

  uint64_t cached = 0;
  const uint8_t* form = QKNumMapSerializeRef(map, &cached);
  if (QKNumMapSize(map) == 0 ? cached != 1 : cached != bytes - 2) std::abort();
  if (QKNumMapSize(map) != 0 && std::memcmp(form, out.get(), cached) != 0) std::abort();

  QKNumMapDelete(map);
  return 0;
}
