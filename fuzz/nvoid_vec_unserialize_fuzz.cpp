// Feeds arbitrary bytes to the block-list reader of the sized-block vector. A block list that
// is accepted whole must serialise back to exactly the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "wrapqk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past `size` is caught.
  std::unique_ptr<uint8_t[]> block(new uint8_t[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(block.get(), data, size);
  void* vec = QKNVoidVecCreate();
  const int32_t whole = QKNVoidVecUnserialize(vec, block.get(), size);
  uint64_t length = 0;
  const void* out = QKNVoidVecSerialize(vec, &length);
  if (whole != 0 && (length != size || (size != 0 && std::memcmp(out, data, size) != 0))) {
    std::abort();
  }
  if (whole == 0 && length > size) std::abort();  // only a prefix of the input was taken
  QKNVoidVecDelete(vec);
  return 0;
}
