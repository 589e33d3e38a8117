// Lenient, exactly sized conversions between UTF-16 and UTF-8.
//
// Each conversion sizes its result in one pass, allocates once and converts in a second pass.
// Invalid input never fails: an unpaired surrogate, and each maximal ill-formed subsequence of
// UTF-8 bytes, becomes U+FFFD. Zero units and bytes are converted like any other.
// All functions are stateless and may run on any thread.
#ifndef KORVELAN_PLATFORM_UTF8_H_
#define KORVELAN_PLATFORM_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace korvelan::platform {

// Number of UTF-8 bytes that `EncodeUtf8` writes for these units.
size_t Utf8Length(const char16_t* units, size_t count) noexcept;
// Writes exactly Utf8Length(units, count) bytes to `out` (no terminator).
void EncodeUtf8(const char16_t* units, size_t count, char* out) noexcept;

// Number of UTF-16 units that `DecodeUtf8` writes for these bytes.
size_t Utf16Length(const char* bytes, size_t count) noexcept;
// Writes exactly Utf16Length(bytes, count) units to `out` (no terminator).
void DecodeUtf8(const char* bytes, size_t count, char16_t* out) noexcept;
// Bytes at the start of `bytes` (count > 0) that `DecodeUtf8` turns into one character: a valid
// sequence, or a maximal ill-formed subsequence, which becomes one U+FFFD.
size_t Utf8SequenceLength(const char* bytes, size_t count) noexcept;

std::string Utf16ToUtf8(std::u16string_view text);
// Sizes valid input with a count that needs no decoding and checks it while converting; from the
// first ill-formed sequence on, the rest is sized exactly and converted leniently.
std::u16string Utf8ToUtf16(std::string_view bytes);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_UTF8_H_
