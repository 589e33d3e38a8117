// Unique texts for probe keys: random UUIDs, and the system time in Windows file-time form; and
// the random bytes behind them and behind the other modules' unique names and seeds.
// All may run on any thread.
#ifndef KORVELAN_PLATFORM_UUID_H_
#define KORVELAN_PLATFORM_UUID_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvelan::platform {

// Fills `size` bytes with random bytes from the system. With `wait` false it does not wait for
// the system's pool to be ready (early in boot); false when not every byte could be had.
bool FillRandom(void* out, size_t size, bool wait);

// A random version-4 UUID in its standard text form: 36 lower-case characters with hyphens
// (8-4-4-4-12). Nothing when the system has no random bytes to give.
std::optional<std::u16string> NewUuidText();

// The system time as 100-ns ticks since 1601-01-01 UTC, split into two 32-bit halves.
struct SystemTime {
  uint32_t high = 0;
  uint32_t low = 0;
};
SystemTime SystemTimeAsFileTime();

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_UUID_H_
