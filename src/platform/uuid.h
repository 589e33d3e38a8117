// Unique texts for probe keys: random UUIDs, and the system time in Windows file-time form.
// Both may run on any thread.
#ifndef KORVELAN_PLATFORM_UUID_H_
#define KORVELAN_PLATFORM_UUID_H_

#include <cstdint>
#include <optional>
#include <string>

namespace korvelan::platform {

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
