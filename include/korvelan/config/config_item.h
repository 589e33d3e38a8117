// The known settings of the configuration store: the number by which callers name a setting,
// and where the setting lives (INI section, key, per-user or shared).
#ifndef KORVELAN_CONFIG_CONFIG_ITEM_H_
#define KORVELAN_CONFIG_CONFIG_ITEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

// The number of a known setting. Only the values are fixed; the flat exports pass any 32-bit
// value on unchecked, and a value without a row in the key table names no setting. Declared
// opaque here so that the key table's header may give the enumerators in a full declaration
// (`enum ConfigItemKey : int32_t { ... };`).
enum ConfigItemKey : int32_t;

namespace korvelan::config {

// One known setting: its INI section, its key within the section (empty for a row that stands
// for a whole section, whose key names the caller gives as the suffix) and whether it is kept
// per user. Never changes after it is made; safe to share between threads.
class ConfigItem {
 public:
  ConfigItem(std::u16string section, std::u16string key, bool perUser = false)
      : section_(std::move(section)), key_(std::move(key)), perUser_(perUser) {}

  const std::u16string& section() const { return section_; }
  const std::u16string& key() const { return key_; }
  bool perUser() const { return perUser_; }

 private:
  std::u16string section_;
  std::u16string key_;
  bool perUser_;
};

// The key table: one sole owner of an item per key, in ascending key order.
using ConfigItemTable = std::map<ConfigItemKey, std::unique_ptr<ConfigItem>>;

}  // namespace korvelan::config

#endif  // KORVELAN_CONFIG_CONFIG_ITEM_H_
