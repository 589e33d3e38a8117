// The process environment in UTF-16: names and values are UTF-8 in the environment.
//
// A variable set to the empty text counts as not set, as on the platform the callers were
// written for. The library's own reads and writes are serialised under one lock, so that
// threads of the library never race each other in getenv/setenv; a caller that changes the
// environment itself while the library runs is outside that lock, as with any C library.
#ifndef KORVELAN_PLATFORM_ENVIRONMENT_H_
#define KORVELAN_PLATFORM_ENVIRONMENT_H_

#include <optional>
#include <string>
#include <string_view>

namespace korvelan::platform {

// The variable's value, or nothing when it is not set or set to the empty text.
std::optional<std::u16string> GetEnv(std::u16string_view name);
// The variable's value, or the empty text when it is not set.
std::u16string GetEnvOrEmpty(std::u16string_view name);
// Sets the variable; the empty value removes it. Returns false when the name is not a valid
// variable name (empty or holding '=') or the environment refuses the change.
bool SetEnv(std::u16string_view name, std::u16string_view value);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_ENVIRONMENT_H_
