#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

namespace korvelan::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

inline bool AllAscii8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return (v & 0x8080808080808080ULL) == 0;
}

inline bool AllAscii4Units(const char16_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return (v & 0xFF80FF80FF80FF80ULL) == 0;
}

struct Decoded {
  char32_t code_point;
  size_t length;  // bytes consumed, at least 1
};

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one sequence at p (p < end, *p >= 0x80). An ill-formed sequence yields U+FFFD and
// consumes its maximal valid prefix (at least the lead byte).
inline Decoded DecodeMultiByte(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  const size_t avail = static_cast<size_t>(end - p);
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (avail >= 2 && IsContinuation(p[1])) {
      return {static_cast<char32_t>(((lead & 0x1F) << 6) | (p[1] & 0x3F)), 2};
    }
    return {kReplacement, 1};
  }
  unsigned char lo = 0x80, hi = 0xBF;
  size_t need;
  if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1};
  }
  if (avail < 2 || p[1] < lo || p[1] > hi) return {kReplacement, 1};
  if (avail < 3 || !IsContinuation(p[2])) return {kReplacement, 2};
  if (need == 3) {
    return {static_cast<char32_t>(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)), 3};
  }
  if (avail < 4 || !IsContinuation(p[3])) return {kReplacement, 3};
  return {static_cast<char32_t>(((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) |
                                ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)),
          4};
}

// UTF-16 units of these bytes if they are valid UTF-8: every byte that is no continuation
// byte starts a character, and a four-byte lead starts a surrogate pair. Eight bytes a step.
size_t UnitsIfValid(const unsigned char* p, size_t count) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  size_t continuation = 0;
  size_t fourByteLeads = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & kHigh) == 0) continue;
    // Bit 7 of each byte set and bit 6 clear: a continuation byte.
    continuation += static_cast<size_t>(__builtin_popcountll(w & ~(w << 1) & kHigh));
    // Bits 7 to 4 all set: a four-byte lead (or an invalid byte, found later by the decoder).
    fourByteLeads +=
        static_cast<size_t>(__builtin_popcountll(w & (w << 1) & (w << 2) & (w << 3) & kHigh));
  }
  for (; i < count; ++i) {
    continuation += (p[i] & 0xC0) == 0x80;
    fourByteLeads += p[i] >= 0xF0;
  }
  return count - continuation + fourByteLeads;
}

// Decodes the valid UTF-8 at the start of [p, end) into out and stops at the first ill-formed
// sequence. Returns the bytes consumed; `written` receives the units written.
size_t DecodeValidPrefix(const unsigned char* p, const unsigned char* end, char16_t* out,
                         size_t& written) {
  const unsigned char* const start = p;
  char16_t* const outStart = out;
  while (p < end) {
    if (end - p >= 8 && AllAscii8(reinterpret_cast<const char*>(p))) {
      for (int k = 0; k < 8; ++k) out[k] = p[k];
      out += 8;
      p += 8;
      continue;
    }
    const unsigned char lead = *p;
    if (lead < 0x80) {
      *out++ = lead;
      ++p;
      continue;
    }
    const size_t avail = static_cast<size_t>(end - p);
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (avail < 2 || !IsContinuation(p[1])) break;
      *out++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
      continue;
    }
    if ((lead & 0xF0) == 0xE0) {
      if (avail < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) break;
      if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F)) break;
      *out++ = static_cast<char16_t>(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      p += 3;
      continue;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      if (avail < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3])) {
        break;
      }
      if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F)) break;
      const char32_t v = ((static_cast<char32_t>(lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) |
                          ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)) -
                         0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (v >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      p += 4;
      continue;
    }
    break;
  }
  written = static_cast<size_t>(out - outStart);
  return static_cast<size_t>(p - start);
}

inline bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

size_t Utf8Length(const char16_t* units, size_t count) noexcept {
  size_t bytes = 0;
  size_t i = 0;
  while (i < count) {
    if (i + 4 <= count && AllAscii4Units(units + i)) {
      bytes += 4;
      i += 4;
      continue;
    }
    const char16_t u = units[i];
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;  // a BMP character, or U+FFFD for a lone surrogate
    }
    ++i;
  }
  return bytes;
}

void EncodeUtf8(const char16_t* units, size_t count, char* out) noexcept {
  size_t i = 0;
  while (i < count) {
    if (i + 4 <= count && AllAscii4Units(units + i)) {
      out[0] = static_cast<char>(units[i]);
      out[1] = static_cast<char>(units[i + 1]);
      out[2] = static_cast<char>(units[i + 2]);
      out[3] = static_cast<char>(units[i + 3]);
      out += 4;
      i += 4;
      continue;
    }
    char32_t cp = units[i];
    if (cp < 0x80) {
      *out++ = static_cast<char>(cp);
      ++i;
      continue;
    }
    if (cp < 0x800) {
      *out++ = static_cast<char>(0xC0 | (cp >> 6));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
      ++i;
      continue;
    }
    if (IsHighSurrogate(units[i]) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
      i += 2;
      continue;
    }
    if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i])) cp = kReplacement;
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    ++i;
  }
}

size_t Utf16Length(const char* bytes, size_t count) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  const auto* end = p + count;
  size_t units = 0;
  while (p < end) {
    if (end - p >= 8 && AllAscii8(reinterpret_cast<const char*>(p))) {
      units += 8;
      p += 8;
      continue;
    }
    if (*p < 0x80) {
      ++units;
      ++p;
      continue;
    }
    const Decoded d = DecodeMultiByte(p, end);
    units += d.code_point >= 0x10000 ? 2 : 1;
    p += d.length;
  }
  return units;
}

void DecodeUtf8(const char* bytes, size_t count, char16_t* out) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  const auto* end = p + count;
  while (p < end) {
    size_t written = 0;
    p += DecodeValidPrefix(p, end, out, written);
    out += written;
    if (p == end) break;
    // An ill-formed sequence: its maximal valid prefix becomes one U+FFFD.
    const Decoded d = DecodeMultiByte(p, end);
    *out++ = static_cast<char16_t>(d.code_point);
    p += d.length;
  }
}

size_t Utf8SequenceLength(const char* bytes, size_t count) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  return p[0] < 0x80 ? 1 : DecodeMultiByte(p, p + count).length;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string result(Utf8Length(text.data(), text.size()), '\0');
  EncodeUtf8(text.data(), text.size(), result.data());
  return result;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  // Valid input, the usual case, is sized by a count that holds only for valid UTF-8 and
  // converted while it is checked. Ill-formed input stops that conversion before it can pass the
  // count; the rest is then sized exactly and converted leniently.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::u16string result(UnitsIfValid(p, bytes.size()), u'\0');
  size_t written = 0;
  const size_t consumed = DecodeValidPrefix(p, p + bytes.size(), result.data(), written);
  if (consumed == bytes.size()) return result;
  const std::string_view rest = bytes.substr(consumed);
  result.resize(written + Utf16Length(rest.data(), rest.size()));
  DecodeUtf8(rest.data(), rest.size(), result.data() + written);
  return result;
}

}  // namespace korvelan::platform
