// The Redis engine of the configuration store: one Redis key per setting, holding its text.
#ifndef KORVELAN_CONFIG_CONFIG_ENGINE_REDIS_H_
#define KORVELAN_CONFIG_CONFIG_ENGINE_REDIS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvelan/config/config_engine.h"
#include "korvelan/redis/redis_client.h"

namespace korvelan::config {

// Keeps settings under Redis keys, without expiry, through a RedisClient of its own that reaches
// the server the process environment names. A shared setting lives under
// "cnf:<ini name>:<section>:<key><suffix>", a per-user one under
// "cnfu:<ini name>:<user>:<section>:<key><suffix>"; nothing is escaped. It cannot list what it
// stores. Failures show in results, and lastError is the client's. Used by one thread at a time;
// construction may block for up to the client's connect time-out.
class ConfigEngineRedis : public ConfigEngine {
 public:
  ConfigEngineRedis();
  ~ConfigEngineRedis() override;

  // 1 when the stored value was placed in `buffer`, 0 when the default was (missing key or
  // failure). The text is cut to size - 1 characters; nothing is written when size is 0.
  uint64_t getString(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                     const std::u16string& def, char16_t* buffer, uint64_t size,
                     const std::u16string& iniName) override;
  // Stores the value; an empty value deletes the key. 1 on success, 0 on failure.
  uint64_t setString(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                     const std::u16string& value, const std::u16string& iniName) override;
  // The stored number's low 32 bits, or `def` for a missing key, a text that is no number or a
  // failure.
  int32_t getInt(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix, int32_t def,
                 const std::u16string& iniName) override;
  // Stores the value as decimal text; 1 or 0.
  int32_t setInt(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                 int32_t value, const std::u16string& iniName) override;
  // Always empty; the server is not asked.
  std::vector<std::u16string> allSections(const std::u16string& iniName, bool perUser) override;
  std::map<std::u16string, std::u16string> allSectionData(const std::u16string& iniName,
                                                          bool perUser,
                                                          const std::u16string& section) override;
  std::u16string lastError() const override;

 private:
  // The key of the item without the suffix; a per-user key holds the current user asked afresh.
  std::u16string redisKey(const std::unique_ptr<ConfigItem>& item, const std::u16string& iniName);
  std::u16string fullKey(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                         const std::u16string& iniName);

  std::unique_ptr<redis::RedisClient> client;
};

}  // namespace korvelan::config

#endif  // KORVELAN_CONFIG_CONFIG_ENGINE_REDIS_H_
