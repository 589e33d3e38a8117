#include "config/config_engine_redis.h"

#include <string>

#include "common/c_boundary.h"
#include "platform/decimal.h"

namespace korvelan::config {

ConfigEngineRedis::ConfigEngineRedis() : client(std::make_unique<redis::RedisClient>()) {}

ConfigEngineRedis::~ConfigEngineRedis() = default;

std::u16string ConfigEngineRedis::redisKey(const std::unique_ptr<ConfigItem>& item,
                                           const std::u16string& iniName) {
  std::u16string key = item->perUser() ? u"cnfu:" : u"cnf:";
  key += iniName;
  key += u':';
  if (item->perUser()) {
    platform::AppendDecimal(key, getCurrentUser());
    key += u':';
  }
  key += item->section();
  key += u':';
  key += item->key();
  return key;
}

std::u16string ConfigEngineRedis::fullKey(const std::unique_ptr<ConfigItem>& item,
                                          const std::u16string& suffix,
                                          const std::u16string& iniName) {
  // The suffix follows the key without a separator: key Host with suffix 2 ends in Host2.
  return redisKey(item, iniName) + suffix;
}

uint64_t ConfigEngineRedis::getString(const std::unique_ptr<ConfigItem>& item,
                                      const std::u16string& suffix, const std::u16string& def,
                                      char16_t* buffer, uint64_t size,
                                      const std::u16string& iniName) {
  std::u16string value;
  bool isNil = false;
  // A call can succeed and still report nil, so both answers are needed before the value counts as
  // found.
  const bool found = client->getString(fullKey(item, suffix, iniName), value, isNil) && !isNil;
  detail::CopyToBufferPadded(found ? value : def, buffer, size);
  return found ? 1 : 0;
}

uint64_t ConfigEngineRedis::setString(const std::unique_ptr<ConfigItem>& item,
                                      const std::u16string& suffix, const std::u16string& value,
                                      const std::u16string& iniName) {
  const std::u16string key = fullKey(item, suffix, iniName);
  // An empty text is never stored, which is why a later read of that setting falls back to its
  // default.
  const bool done = value.empty() ? client->delKey(key) : client->setString(key, value, 0, false);
  return done ? 1 : 0;
}

int32_t ConfigEngineRedis::getInt(const std::unique_ptr<ConfigItem>& item,
                                  const std::u16string& suffix, int32_t def,
                                  const std::u16string& iniName) {
  int64_t value = 0;
  bool isNil = false;
  // Examples for the conversion below: a stored 4294967297 reads as 1, and 4294967295 reads as -1.
  if (!client->getNum(fullKey(item, suffix, iniName), value, isNil) || isNil) return def;
  // The low 32 bits, read as a signed number.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

int32_t ConfigEngineRedis::setInt(const std::unique_ptr<ConfigItem>& item,
                                  const std::u16string& suffix, int32_t value,
                                  const std::u16string& iniName) {
  // Unlike an empty text in setString, the number 0 is stored and does not delete the key.
  return client->setNum(fullKey(item, suffix, iniName), static_cast<int64_t>(value), 0, false) ? 1
                                                                                               : 0;
}

std::vector<std::u16string> ConfigEngineRedis::allSections(const std::u16string&, bool) {
  return {};
}

std::map<std::u16string, std::u16string> ConfigEngineRedis::allSectionData(const std::u16string&,
                                                                           bool,
                                                                           const std::u16string&) {
  return {};
}

std::u16string ConfigEngineRedis::lastError() const { return client->lastError(); }

}  // namespace korvelan::config
