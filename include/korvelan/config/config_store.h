// The configuration store: the one entry point through which the suite's programs read and
// write their known settings, in INI files or in Redis.
#ifndef KORVELAN_CONFIG_CONFIG_STORE_H_
#define KORVELAN_CONFIG_CONFIG_STORE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvelan/config/config_engine.h"
#include "korvelan/config/config_item.h"
#include "korvelan/export.h"

namespace korvelan::config {

// Owns the key table of the known settings and one engine, chosen once at construction from
// VELMORBYINI: the INI engine when the variable is unset or exactly "1", else the Redis engine.
// A setting is named by its ConfigItemKey or by its section and key (exact, case-sensitive);
// one that has no row is never read or written: reads give the caller's default, writes 0.
//
// The INI name given to the engine is the caller's when not empty, else VELMORINI (per-user
// settings) or VELMORINIORIG (shared ones), else "velmor.ini", worked out on every call.
// Engine results pass through unchanged. Nothing is caught: exceptions reach the caller.
//
// A store is used by one thread at a time. Exported whole: every member, public or not.
class KORVELAN_EXPORT ConfigStore {
 public:
  ConfigStore();
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  // Without a row: the default copied into `buffer` (at most size - 1 characters, the rest of
  // the `size` characters NUL; nothing written when size is 0) and 0. Otherwise the engine's
  // result: the INI engine's count of characters placed, the Redis engine's 1 (value found) or
  // 0 (default placed).
  uint64_t getString(ConfigItemKey key, const std::u16string& suffix, const std::u16string& def,
                     char16_t* buffer, uint64_t size, const std::u16string& iniName);
  uint64_t getString(const std::u16string& section, const std::u16string& key,
                     const std::u16string& suffix, const std::u16string& def, char16_t* buffer,
                     uint64_t size, const std::u16string& iniName);
  // Without a row: 0, nothing written. Otherwise the engine's result (nonzero on success).
  uint64_t setString(ConfigItemKey key, const std::u16string& suffix, const std::u16string& value,
                     const std::u16string& iniName);
  uint64_t setString(const std::u16string& section, const std::u16string& key,
                     const std::u16string& suffix, const std::u16string& value,
                     const std::u16string& iniName);
  // Without a row: `def`. Otherwise the engine's result.
  int32_t getInt(ConfigItemKey key, const std::u16string& suffix, int32_t def,
                 const std::u16string& iniName);
  // Without a row: 0, nothing written. Otherwise the engine's 1 or 0.
  int32_t setInt(ConfigItemKey key, const std::u16string& suffix, int32_t value,
                 const std::u16string& iniName);

  // The engine's current user; setting it also writes VELMORINIUSER for the whole process.
  void setCurrentUser(int64_t id);
  int64_t getCurrentUser();

  // Copies the values of the INI files into Redis: the shared file's values of shared rows,
  // then for each listed user that user's own file's values of per-user rows. Only values
  // whose section and key a row takes are copied (a row with an empty key takes every key of
  // its section, the key becoming the suffix). Returns the number of successful writes.
  // Leaves VELMORINIUSER at the last listed user. Works with two engines of its own.
  uint64_t copyIniToRedisAll(const std::vector<int64_t>& users);
  // The same from Redis into the INI files; Redis lists no sections, so nothing is copied and
  // the result is 0 (the users are still set one after the other).
  uint64_t copyRedisToIniAll(const std::vector<int64_t>& users);
  // Makes and drops one engine of each kind; copies nothing and returns 1.
  uint64_t copyIniToRedisSection(const std::vector<int64_t>& users);

  // The INI name handed to the engine for `name` and a row with this per-user flag.
  static std::u16string iniFileName(const std::u16string& name, bool perUser);
  // A newly built key table with new items; reads nothing of the store.
  ConfigItemTable buildTable();

 private:
  // The row's owning pointer, or null when the key or the section and key have no row.
  KORVELAN_HIDDEN const std::unique_ptr<ConfigItem>* find(ConfigItemKey key) const;
  KORVELAN_HIDDEN const std::unique_ptr<ConfigItem>* find(const std::u16string& section,
                                                          const std::u16string& key) const;
  KORVELAN_HIDDEN uint64_t readString(const std::unique_ptr<ConfigItem>* row,
                                      const std::u16string& suffix, const std::u16string& def,
                                      char16_t* buffer, uint64_t size,
                                      const std::u16string& iniName);
  KORVELAN_HIDDEN uint64_t writeString(const std::unique_ptr<ConfigItem>* row,
                                       const std::u16string& suffix, const std::u16string& value,
                                       const std::u16string& iniName);

  // Runs the shared pass and one pass per user between copySource and copyTarget, which hold
  // the given engines for the length of the call.
  KORVELAN_HIDDEN uint64_t copyAll(const std::vector<int64_t>& users,
                                   std::unique_ptr<ConfigEngine> target,
                                   std::unique_ptr<ConfigEngine> source);
  KORVELAN_HIDDEN uint64_t copySections(const std::u16string& name, bool perUser);
  KORVELAN_HIDDEN uint64_t copySection(const std::u16string& name, const std::u16string& section,
                                       bool perUser);

  // Destroyed in reverse order: copySource, copyTarget, engine, then the table.
  ConfigItemTable items;
  std::unique_ptr<ConfigEngine> engine;
  std::unique_ptr<ConfigEngine> copyTarget;  // set only while a copy runs
  std::unique_ptr<ConfigEngine> copySource;  // set only while a copy runs
};

}  // namespace korvelan::config

#endif  // KORVELAN_CONFIG_CONFIG_STORE_H_
