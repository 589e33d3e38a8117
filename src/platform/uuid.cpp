/*
 * Fills buffers from the kernel's random source, spells 16 such bytes as a UUID, and separately
 * converts the realtime clock to 100-ns ticks; no state is kept between calls.
 */
#include "platform/uuid.h"

#include <errno.h>
#include <sys/random.h>
#include <time.h>

namespace korvelan::platform {

bool FillRandom(void* out, size_t size, bool wait) {
  auto* bytes = static_cast<unsigned char*>(out);
  size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::getrandom(bytes + filled, size - filled, wait ? 0 : GRND_NONBLOCK);
    if (n < 0 && errno == EINTR) continue;
    // Without `wait`, a pool that is not ready ends here with EAGAIN; `out` may then be partly
    // filled.
    if (n <= 0) return false;
    filled += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::u16string> NewUuidText() {
  unsigned char bytes[16];
  if (!FillRandom(bytes, sizeof bytes, true)) return std::nullopt;
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string text;
  text.reserve(36);
  for (size_t i = 0; i < sizeof bytes; ++i) {
    // Hyphens precede bytes 4, 6, 8 and 10, so 32 digits and 4 hyphens fill the reserved 36 units.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back(u'-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

SystemTime SystemTimeAsFileTime() {
  // Seconds from 1601-01-01 to 1970-01-01.
  constexpr uint64_t kEpochDifference = 11644473600ULL;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Nanoseconds below a full tick are dropped: 1 s and 250 ns after 1970 gives 116444736010000002.
  const uint64_t ticks = (static_cast<uint64_t>(now.tv_sec) + kEpochDifference) * 10000000ULL +
                         static_cast<uint64_t>(now.tv_nsec) / 100;
  return SystemTime{static_cast<uint32_t>(ticks >> 32), static_cast<uint32_t>(ticks)};
}

}  // namespace korvelan::platform
