#include "korvelan/config/config_engine_ini.h"

#include <algorithm>
#include <limits>

#include "platform/decimal.h"
#include "platform/ini_file.h"

namespace korvelan::config {

namespace {

// Limits of the enumerations, in characters: the section list of a file, the key list of a
// section, and each value read during an enumeration.
constexpr uint32_t kSectionListLimit = 0x300000;
constexpr uint32_t kKeyListLimit = 0x100000;
constexpr size_t kValueLimit = 0x100000;

// The item's key followed by the suffix; `storage` holds it when the suffix is not empty.
const std::u16string& KeyName(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                              std::u16string& storage) {
  if (suffix.empty()) return item->key();
  storage = item->key() + suffix;
  return storage;
}

}  // namespace

ConfigEngineIni::ConfigEngineIni() { currentUser = 0; }

ConfigEngineIni::~ConfigEngineIni() = default;

uint64_t ConfigEngineIni::getString(const std::unique_ptr<ConfigItem>& item,
                                    const std::u16string& suffix, const std::u16string& def,
                                    char16_t* buffer, uint64_t size,
                                    const std::u16string& iniName) {
  const std::u16string path = velmorIniPath(iniName);
  // The profile functions count in 32 bits; a larger buffer is used up to that count.
  const auto count =
      static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
  std::u16string key;
  return platform::IniGetString(path, item->section(), KeyName(item, suffix, key), def, buffer,
                                count);
}

uint64_t ConfigEngineIni::setString(const std::unique_ptr<ConfigItem>& item,
                                    const std::u16string& suffix, const std::u16string& value,
                                    const std::u16string& iniName) {
  const std::u16string path = velmorIniPath(iniName);
  std::u16string storage;
  const std::u16string& key = KeyName(item, suffix, storage);
  const bool written = value.empty() ? platform::IniDeleteKey(path, item->section(), key)
                                     : platform::IniWriteString(path, item->section(), key, value);
  return written ? 1 : 0;
}

int32_t ConfigEngineIni::getInt(const std::unique_ptr<ConfigItem>& item,
                                const std::u16string& suffix, int32_t def,
                                const std::u16string& iniName) {
  const std::u16string path = velmorIniPath(iniName);
  std::u16string key;
  return platform::IniGetInt(path, item->section(), KeyName(item, suffix, key), def);
}

int32_t ConfigEngineIni::setInt(const std::unique_ptr<ConfigItem>& item,
                                const std::u16string& suffix, int32_t value,
                                const std::u16string& iniName) {
  return setString(item, suffix, platform::DecimalText(value), iniName) != 0 ? 1 : 0;
}

std::vector<std::u16string> ConfigEngineIni::allSections(const std::u16string& iniName,
                                                         bool perUser) {
  // The shared name is resolved in both cases, with the effects that resolution has.
  std::u16string file = velmorIniPath(iniName);
  if (perUser) file = userIni(iniName);
  return platform::IniSectionNames(file, kSectionListLimit);
}

std::map<std::u16string, std::u16string> ConfigEngineIni::allSectionData(
    const std::u16string& iniName, bool perUser, const std::u16string& section) {
  const std::u16string file = perUser ? userIni(iniName) : velmorIniPath(iniName);
  std::map<std::u16string, std::u16string> data;
  for (const std::u16string& key : platform::IniKeyNames(file, section, kKeyListLimit)) {
    std::optional<std::u16string> value = platform::IniGetValue(file, section, key);
    if (!value || value->empty()) continue;
    if (value->size() > kValueLimit - 1) value->resize(kValueLimit - 1);
    data.emplace(key, std::move(*value));  // the first of equal names stays
  }
  return data;
}

std::u16string ConfigEngineIni::lastError() const { return std::u16string(); }

}  // namespace korvelan::config
