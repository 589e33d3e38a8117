#include "korvelan/config/config_store.h"

#include <string>

#include "common/c_boundary.h"
#include "config/config_engine_redis.h"
#include "config/config_key_table.h"
#include "korvelan/config/config_engine_ini.h"
#include "platform/environment.h"

namespace korvelan::config {

namespace {

// Used when neither the caller nor the environment supplies a name.
constexpr char16_t kDefaultIniName[] = u"velmor.ini";

// The INI engine unless VELMORBYINI is set to anything but exactly "1".
std::unique_ptr<ConfigEngine> MakeEngine() {
  const auto byIni = platform::GetEnv(u"VELMORBYINI");
  if (byIni && *byIni != u"1") return std::make_unique<ConfigEngineRedis>();
  return std::make_unique<ConfigEngineIni>();
}

}  // namespace

ConfigStore::ConfigStore() {
  // The environment is consulted here once; a later change of the variable affects only stores
  // built afterwards.
  engine = MakeEngine();
  items = buildTable();
}

ConfigItemTable ConfigStore::buildTable() { return buildKeyTable(); }

// The caller's name wins, then the environment variable for the kind of row, then the default. A
// value the environment returns is used as it is, without a check for empty text.
std::u16string ConfigStore::iniFileName(const std::u16string& name, bool perUser) {
  if (!name.empty()) return name;
  if (auto value = platform::GetEnv(perUser ? u"VELMORINI" : u"VELMORINIORIG")) {
    return std::move(*value);
  }
  return kDefaultIniName;
}

// The result points at the table's own slot, so the table keeps ownership and the pointer is good
// only while that row stays in place. Null means an unknown number.
const std::unique_ptr<ConfigItem>* ConfigStore::find(ConfigItemKey key) const {
  const auto it = items.find(key);
  return it == items.end() ? nullptr : &it->second;
}

const std::unique_ptr<ConfigItem>* ConfigStore::find(const std::u16string& section,
                                                     const std::u16string& key) const {
  // A linear search with exact, case-sensitive comparison. Should two rows share section and key,
  // the first in table order is taken, whatever their per-user flags.
  for (const auto& [number, item] : items) {
    if (item->section() == section && item->key() == key) return &item;
  }
  return nullptr;
}

uint64_t ConfigStore::readString(const std::unique_ptr<ConfigItem>* row,
                                 const std::u16string& suffix, const std::u16string& def,
                                 char16_t* buffer, uint64_t size, const std::u16string& iniName) {
  if (row == nullptr) {
    // The default still fills the buffer, padded with zeros to its full size, so the caller gets a
    // terminated text even for an unknown setting.
    detail::CopyToBufferPadded(def, buffer, size);
    return 0;
  }
  return engine->getString(*row, suffix, def, buffer, size,
                           iniFileName(iniName, (*row)->perUser()));
}

uint64_t ConfigStore::writeString(const std::unique_ptr<ConfigItem>* row,
                                  const std::u16string& suffix, const std::u16string& value,
                                  const std::u16string& iniName) {
  if (row == nullptr) return 0;
  return engine->setString(*row, suffix, value, iniFileName(iniName, (*row)->perUser()));
}

uint64_t ConfigStore::getString(ConfigItemKey key, const std::u16string& suffix,
                                const std::u16string& def, char16_t* buffer, uint64_t size,
                                const std::u16string& iniName) {
  // The suffix plays no part in the lookup; the engine appends it to the row's key. One row thus
  // serves a whole family of stored names.
  return readString(find(key), suffix, def, buffer, size, iniName);
}

uint64_t ConfigStore::getString(const std::u16string& section, const std::u16string& key,
                                const std::u16string& suffix, const std::u16string& def,
                                char16_t* buffer, uint64_t size, const std::u16string& iniName) {
  return readString(find(section, key), suffix, def, buffer, size, iniName);
}

uint64_t ConfigStore::setString(ConfigItemKey key, const std::u16string& suffix,
                                const std::u16string& value, const std::u16string& iniName) {
  return writeString(find(key), suffix, value, iniName);
}

uint64_t ConfigStore::setString(const std::u16string& section, const std::u16string& key,
                                const std::u16string& suffix, const std::u16string& value,
                                const std::u16string& iniName) {
  return writeString(find(section, key), suffix, value, iniName);
}

int32_t ConfigStore::getInt(ConfigItemKey key, const std::u16string& suffix, int32_t def,
                            const std::u16string& iniName) {
  const auto* row = find(key);
  // The caller cannot tell an unknown number from a stored value equal to the default.
  if (row == nullptr) return def;
  return engine->getInt(*row, suffix, def, iniFileName(iniName, (*row)->perUser()));
}

int32_t ConfigStore::setInt(ConfigItemKey key, const std::u16string& suffix, int32_t value,
                            const std::u16string& iniName) {
  const auto* row = find(key);
  // 0 reports a failure here, not the value written.
  if (row == nullptr) return 0;
  return engine->setInt(*row, suffix, value, iniFileName(iniName, (*row)->perUser()));
}

// The base engine also writes the id to the environment, where an engine that has no id of its own
// finds it.
void ConfigStore::setCurrentUser(int64_t id) { engine->setCurrentUser(id); }

int64_t ConfigStore::getCurrentUser() { return engine->getCurrentUser(); }

}  // namespace korvelan::config
