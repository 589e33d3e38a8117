#include "platform/environment.h"

#include <cstdlib>
#include <mutex>

#include "platform/utf8.h"

namespace korvelan::platform {

namespace {

// getenv hands out a pointer into the environment that the next setenv may free, so a read
// copies the value before the lock is released.
std::mutex& EnvironmentLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::optional<std::u16string> GetEnv(std::u16string_view name) {
  const std::string key = Utf16ToUtf8(name);
  if (key.empty() || key.find('\0') != std::string::npos) return std::nullopt;
  std::string value;
  {
    std::lock_guard<std::mutex> hold(EnvironmentLock());
    const char* found = std::getenv(key.c_str());
    if (found == nullptr || *found == '\0') return std::nullopt;
    value = found;
  }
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
  std::string text = Utf16ToUtf8(value);
  // The environment holds C strings: a value is cut at its first zero unit.
  text.resize(std::char_traits<char>::length(text.c_str()));
  std::lock_guard<std::mutex> hold(EnvironmentLock());
  if (text.empty()) return ::unsetenv(key.c_str()) == 0;
  return ::setenv(key.c_str(), text.c_str(), 1) == 0;
}

}  // namespace korvelan::platform
