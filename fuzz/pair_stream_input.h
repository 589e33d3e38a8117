// The input of the pair-stream targets: an options byte, then the stream's bytes, copied to a
// block of their own so that the stream ends exactly at its size (a read past it is caught) and,
// when option bit 0 is set, starts one byte off the alignment of a UTF-16 unit.
#ifndef KORVELAN_FUZZ_PAIR_STREAM_INPUT_H_
#define KORVELAN_FUZZ_PAIR_STREAM_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

struct PairStreamInput {
  // REQUIRES: size > 0.
  PairStreamInput(const uint8_t* data, size_t size)
      : options(data[0]), size(size - 1), block_(new uint8_t[size]) {
    stream = block_.get() + ((options & 1) != 0 ? 1 : 0);  // any spare byte is in front
    if (this->size != 0) std::memcpy(stream, data + 1, this->size);
  }

  const char16_t* units() const { return reinterpret_cast<const char16_t*>(stream); }

  uint8_t options;
  size_t size;  // of the stream, in bytes
  uint8_t* stream;

 private:
  std::unique_ptr<uint8_t[]> block_;
};

#endif  // KORVELAN_FUZZ_PAIR_STREAM_INPUT_H_
