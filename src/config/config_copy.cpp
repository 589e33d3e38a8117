// The copies of setting values between the INI files and Redis.
#include <string>

#include "config/config_engine_redis.h"
#include "korvelan/config/config_engine_ini.h"
#include "korvelan/config/config_store.h"

namespace korvelan::config {

namespace {

// Empties the store's copy engines when a copy ends, by return or by exception.
class CopyEnginesReset {
 public:
  CopyEnginesReset(std::unique_ptr<ConfigEngine>& target, std::unique_ptr<ConfigEngine>& source)
      : target_(target), source_(source) {}
  ~CopyEnginesReset() {
    target_.reset();
    source_.reset();
  }
  CopyEnginesReset(const CopyEnginesReset&) = delete;
  CopyEnginesReset& operator=(const CopyEnginesReset&) = delete;

 private:
  std::unique_ptr<ConfigEngine>& target_;
  std::unique_ptr<ConfigEngine>& source_;
};

}  // namespace

uint64_t ConfigStore::copyIniToRedisAll(const std::vector<int64_t>& users) {
  // The Redis engine is made first: its client may connect at once.
  auto target = std::make_unique<ConfigEngineRedis>();
  return copyAll(users, std::move(target), std::make_unique<ConfigEngineIni>());
}

uint64_t ConfigStore::copyRedisToIniAll(const std::vector<int64_t>& users) {
  auto target = std::make_unique<ConfigEngineIni>();
  return copyAll(users, std::move(target), std::make_unique<ConfigEngineRedis>());
}

uint64_t ConfigStore::copyIniToRedisSection(const std::vector<int64_t>&) {
  // Both engines are made and dropped, the INI engine first; nothing is read or written.
  ConfigEngineRedis redisEngine;
  { ConfigEngineIni iniEngine; }
  return 1;
}

uint64_t ConfigStore::copyAll(const std::vector<int64_t>& users,
                              std::unique_ptr<ConfigEngine> target,
                              std::unique_ptr<ConfigEngine> source) {
  CopyEnginesReset reset(copyTarget, copySource);
  copyTarget = std::move(target);
  copySource = std::move(source);
  // One INI name, that of the shared settings, serves every pass for reading and writing.
  const std::u16string name = iniFileName(u"", false);
  uint64_t count = copySections(name, false);
  for (const int64_t id : users) {
    copyTarget->setCurrentUser(id);
    copySource->setCurrentUser(id);
    count += copySections(name, true);
  }
  return count;
}

uint64_t ConfigStore::copySections(const std::u16string& name, bool perUser) {
  uint64_t count = 0;
  for (const std::u16string& section : copySource->allSections(name, perUser)) {
    count += copySection(name, section, perUser);
  }
  return count;
}

uint64_t ConfigStore::copySection(const std::u16string& name, const std::u16string& section,
                                  bool perUser) {
  const auto values = copySource->allSectionData(name, perUser, section);
  const std::u16string targetName = iniFileName(name, false);
  uint64_t count = 0;
  for (const auto& [key, value] : values) {
    // One source key may be taken by two rows: one with its key and the section's row with an
    // empty key, which takes the key as its suffix.
    for (const auto& [number, item] : items) {
      if (item->perUser() != perUser || item->section() != section) continue;
      if (item->key() == key) {
        count += copyTarget->setString(item, u"", value, targetName);
      } else if (item->key().empty()) {
        count += copyTarget->setString(item, key, value, targetName);
      }
    }
  }
  return count;
}

}  // namespace korvelan::config
