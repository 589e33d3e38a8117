// The storage engine interface of the configuration store, and the current user that every
// engine keeps.
#ifndef KORVELAN_CONFIG_CONFIG_ENGINE_H_
#define KORVELAN_CONFIG_CONFIG_ENGINE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvelan/config/config_item.h"
#include "korvelan/export.h"

namespace korvelan::config {

// Where settings are kept: INI files (ConfigEngineIni) or a Redis server (ConfigEngineRedis).
// An engine gets the table's item of the setting, reads it during the call and keeps nothing
// of it. The key name used is the item's key followed by `suffix` (the suffix alone for an
// item with an empty key). `iniName` is the INI file name the store chose; each engine gives it
// its own meaning.
//
// The current user (0 = none known yet) also travels through the process environment as
// VELMORINIUSER: an engine that knows no user takes the variable's value on its next request.
// An engine is used by one thread at a time. Exported whole, so that callers may derive their
// own engines from it.
class KORVELAN_EXPORT ConfigEngine {
 public:
  virtual ~ConfigEngine();

  // Leaves the value (or `def`) in `buffer`, NUL-terminated, when `size` >= 1; writes nothing
  // when `size` is 0. The result's meaning is the engine's.
  virtual uint64_t getString(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                             const std::u16string& def, char16_t* buffer, uint64_t size,
                             const std::u16string& iniName) = 0;
  // Nonzero on success, 0 on failure.
  virtual uint64_t setString(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                             const std::u16string& value, const std::u16string& iniName) = 0;
  virtual int32_t getInt(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                         int32_t def, const std::u16string& iniName) = 0;
  // 1 on success, 0 on failure.
  virtual int32_t setInt(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                         int32_t value, const std::u16string& iniName) = 0;
  // The section names of the shared settings, or of the current user's when `perUser`.
  virtual std::vector<std::u16string> allSections(const std::u16string& iniName, bool perUser) = 0;
  // The keys of `section` with their non-empty values.
  virtual std::map<std::u16string, std::u16string> allSectionData(
      const std::u16string& iniName, bool perUser, const std::u16string& section) = 0;
  // Sets the current user and writes VELMORINIUSER=<id> into the process environment (never
  // removes it, also not for 0).
  virtual void setCurrentUser(int64_t id);
  // The current user; while it is 0, reads VELMORINIUSER (leading blanks, optional sign, digits;
  // anything else or out of range gives 0 silently) and keeps a value that it finds.
  virtual int64_t getCurrentUser();
  // The text of the engine's last failure; empty when the engine records none.
  virtual std::u16string lastError() const = 0;

 protected:
  ConfigEngine() = default;
  ConfigEngine(const ConfigEngine&) = delete;
  ConfigEngine& operator=(const ConfigEngine&) = delete;

  int64_t currentUser = 0;
};

}  // namespace korvelan::config

#endif  // KORVELAN_CONFIG_CONFIG_ENGINE_H_
