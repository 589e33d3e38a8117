// Conversions between the wide strings of the client's interface and the bytes of the Redis
// protocol, base64 in the standard alphabet (RFC 4648), and the number readers that the client
// uses on settings, endpoint texts and replies. Stateless: any thread, any time.
#ifndef KORVELAN_REDIS_TEXT_CONVERSIONS_H_
#define KORVELAN_REDIS_TEXT_CONVERSIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/decimal.h"

namespace korvelan::redis {

// UTF-16 to UTF-8 and back: exactly sized, lenient (invalid units and sequences become U+FFFD),
// zero units and bytes converted like any other.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view bytes);

// base64 text of the bytes, with padding and no line breaks.
std::string base64Encode(const void* data, uint64_t size);
std::u16string base64EncodeWide(const void* data, uint64_t size);
// Writes the base64 text and a zero byte to out. REQUIRES: room for 4 * ceil(size / 3) + 1.
void base64Encode(const void* data, uint64_t size, char* out);
// The bytes of the text decoded up to its end, its first "=" or its first character outside
// the alphabet; nothing after that is read and nothing is reported.
std::string base64Decode(std::string_view text);
// base64Decode of toUtf8(text).
std::string base64Decode(std::u16string_view text);
// fromUtf8 of base64Decode(text).
std::u16string base64DecodeWide(std::u16string_view text);

// A decimal number read as strtol/wcstol read it: leading white space, an optional sign,
// at least one digit; whatever follows the digits is ignored.
using NumberRead = platform::DecimalRead;
NumberRead readInt64(std::string_view text, int64_t& value);
NumberRead readInt64(std::u16string_view text, int64_t& value);
// The same limited to the signed 32-bit range; nothing when no number can be read.
std::optional<int32_t> readInt32(std::u16string_view text);

// Decimal texts of numbers (a minus sign for negative ones).
std::string decimal8(int64_t value);
std::u16string decimal16(int64_t value);

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_TEXT_CONVERSIONS_H_
