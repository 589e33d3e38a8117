/*
 * Converts names and values between the callers' UTF-16 and the UTF-8 C strings that getenv,
 * setenv and unsetenv take.
 */
#include "platform/environment.h"

#include <cstdlib>

#include "platform/utf8.h"

namespace korvelan::platform {

std::optional<std::u16string> GetEnv(std::u16string_view name) {
  const std::string key = Utf16ToUtf8(name);
  // getenv stops at the first zero, so without this check a name such as "HOME\0X" would read
  // HOME.
  if (key.find('\0') != std::string::npos) return std::nullopt;
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return Utf8ToUtf16(value);
}

std::u16string GetEnvOrEmpty(std::u16string_view name) {
  return GetEnv(name).value_or(std::u16string());
}

bool SetEnv(std::u16string_view name, std::u16string_view value) {
  const std::string key = Utf16ToUtf8(name);
  if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos) {
    return false;
  }
  if (value.empty()) return ::unsetenv(key.c_str()) == 0;
  std::string text = Utf16ToUtf8(value);
  // The environment holds C strings: a value is cut at its first zero unit.
  text.resize(std::char_traits<char>::length(text.c_str()));
  // A value that starts with a zero unit is empty after the cut, so it removes the variable like
  // an empty one.
  if (text.empty()) return ::unsetenv(key.c_str()) == 0;
  return ::setenv(key.c_str(), text.c_str(), 1) == 0;
}

}  // namespace korvelan::platform
