// Feeds arbitrary bytes to the text-keyed map's pair-stream readers (with and without a pair
// callback). The first byte picks the reader and the buffer's alignment; the rest is the stream,
// in an exact-size buffer so that any read past the given size is caught. Whatever was read must
// survive a round trip through the map's own stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pair_stream_input.h"
#include "wrapqk.h"

namespace {

// Changes units in place without making a NUL unit.
void FlipCase(char16_t* key, char16_t* value) {
  for (char16_t* p : {key, value})
    for (; *p != 0; ++p) *p = static_cast<char16_t>(*p ^ 0x20) == 0 ? *p : (*p ^ 0x20);
}

bool SameText(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const PairStreamInput input(data, size);
  const uint8_t options = input.options;

  void* map = QKStrMapCreate();
  QKStrMapInsert(map, u"old", u"entry");
  const char16_t* units = input.units();
  if ((options & 2) != 0)
    QKStrMapUnSerializeEx(map, units, input.size, (options & 4) != 0 ? FlipCase : nullptr);
  else
    QKStrMapUnSerialize(map, units, input.size);

  const uint64_t bytes = QKStrMapSerializeSize(map);
  std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]);
  QKStrMapSerialize(map, out.get());
  if (out[bytes - 1] != 0 || out[bytes - 2] != 0) std::abort();

  void* back = QKStrMapCreate();
  QKStrMapUnSerialize(back, reinterpret_cast<const char16_t*>(out.get()), bytes);
  if (QKStrMapSize(back) != QKStrMapSize(map)) std::abort();
  const uint64_t room = input.size / 2 + 8;
  std::unique_ptr<char16_t[]> key(new char16_t[room]), value(new char16_t[room]);
  QKStrMapStartLoop(map);
  while (QKStrMapGetNext(map, key.get(), value.get(), 0) != 0) {
    if (QKStrMapContains(back, key.get()) == 0) std::abort();
    if (!SameText(QKStrMapValueRef(back, key.get()), value.get())) std::abort();
  }
  QKStrMapDelete(back);
  QKStrMapDelete(map);
  return 0;
}
