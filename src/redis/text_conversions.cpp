/*
 * Turns raw bytes into base64 text and back, and numbers into decimal text and back, for both
 * narrow and wide strings. The two string encoders size their result first and then let one
 * template fill it, while the version that writes to a caller's buffer copies from the narrow
 * encoder. Both wide decoders pass through UTF-8 into the single narrow decoder. UTF conversion
 * and number parsing are delegated to the platform layer, with the 32-bit reader adding a range
 * test on top of the 64-bit one.
 */
#include "redis/text_conversions.h"

#include <charconv>
#include <limits>

#include "platform/decimal.h"
#include "platform/utf8.h"

namespace korvelan::redis {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char16_t kAlphabetWide[] =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Index of each alphabet character, -1 for every other byte.
struct DecodeTable {
  int8_t index[256];
  constexpr DecodeTable() : index() {
    for (int i = 0; i < 256; ++i) index[i] = -1;
    for (int i = 0; i < 64; ++i)
      index[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
};
constexpr DecodeTable kDecode;

// Rounds up to whole groups of three: 4 bytes give 6 / 3 * 4 = 8 characters, and 0 bytes give 0.
uint64_t EncodedLength(uint64_t size) { return (size + 2) / 3 * 4; }

template <class Char>
void EncodeInto(const unsigned char* in, uint64_t size, const Char* alphabet, Char* out) {
  uint64_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = alphabet[(v >> 18) & 63];
    *out++ = alphabet[(v >> 12) & 63];
    *out++ = alphabet[(v >> 6) & 63];
    *out++ = alphabet[v & 63];
  }
  const uint64_t rest = size - i;
  if (rest == 0) return;
  // The missing low bytes count as zero bits: the single byte 0x4D gives indexes 19 and 16, so
  // "TQ==".
  uint32_t v = uint32_t{in[i]} << 16;
  if (rest == 2) v |= uint32_t{in[i + 1]} << 8;
  *out++ = alphabet[(v >> 18) & 63];
  *out++ = alphabet[(v >> 12) & 63];
  *out++ = rest == 2 ? alphabet[(v >> 6) & 63] : Char('=');
  *out++ = Char('=');
}

}  // namespace

std::string toUtf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

std::u16string fromUtf8(std::string_view bytes) { return platform::Utf8ToUtf16(bytes); }

std::string base64Encode(const void* data, uint64_t size) {
  std::string out(EncodedLength(size), '\0');
  EncodeInto(static_cast<const unsigned char*>(data), size, kAlphabet, out.data());
  return out;
}

std::u16string base64EncodeWide(const void* data, uint64_t size) {
  std::u16string out(EncodedLength(size), u'\0');
  EncodeInto(static_cast<const unsigned char*>(data), size, kAlphabetWide, out.data());
  return out;
}

void base64Encode(const void* data, uint64_t size, char* out) {
  const std::string text = base64Encode(data, size);
  // copy() writes no terminator, so the zero byte is added separately.
  text.copy(out, text.size());
  out[text.size()] = '\0';
}

std::string base64Decode(std::string_view text) {
  std::string out;
  // An upper bound: 7 characters are one full group and three left over, 3 + 2 = 5 bytes.
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int count = 0;
  for (const char c : text) {
    const int8_t index = kDecode.index[static_cast<unsigned char>(c)];
    if (index < 0) break;  // "=", a blank or any other character ends the text
    group = (group << 6) | static_cast<uint32_t>(index);
    if (++count == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      count = 0;
    }
  }
  // A partial group of k characters gives k - 1 bytes; a single character gives nothing.
  if (count == 2) {
    // Two characters carry 12 bits, of which the low 4 are dropped unchecked: "TQ" and "TR" both
    // decode to 0x4D.
    out.push_back(static_cast<char>(group >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<char>(group >> 10));
    out.push_back(static_cast<char>(group >> 2));
  }
  return out;
}

// A non-ASCII character becomes bytes of 0x80 and above, which end the decoding instead of being
// narrowed to a letter of the alphabet.
std::string base64Decode(std::u16string_view text) { return base64Decode(toUtf8(text)); }

std::u16string base64DecodeWide(std::u16string_view text) { return fromUtf8(base64Decode(text)); }

// A number out of range is no number, as the range test after strtol makes it.
NumberRead readInt64(std::string_view text, int64_t& value) {
  return platform::ReadDecimal(text, value, platform::DecimalOverflow::kRefuse);
}

NumberRead readInt64(std::u16string_view text, int64_t& value) {
  return platform::ReadDecimal(text, value, platform::DecimalOverflow::kRefuse);
}

std::optional<int32_t> readInt32(std::u16string_view text) {
  int64_t value = 0;
  if (readInt64(text, value) != NumberRead::kOk) return std::nullopt;
  // Tested before the cast, which would turn 4294967297 into 1.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

std::string decimal8(int64_t value) {
  // The longest value, the int64_t minimum, takes 20 characters, so to_chars cannot run out of
  // room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

std::u16string decimal16(int64_t value) { return platform::DecimalText(value); }

}  // namespace korvelan::redis
