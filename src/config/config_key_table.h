// The numbers of the suite's known settings, and the rows of the key table that say where each
// setting lives. Numbers without a row (129, 241 and 259 among them) name no setting.
#ifndef KORVELAN_CONFIG_CONFIG_KEY_TABLE_H_
#define KORVELAN_CONFIG_CONFIG_KEY_TABLE_H_

#include <cstdint>
#include <span>

#include "korvelan/config/config_item.h"

// The known settings: the installed enumeration, generated from config_keys.inc.
#include "korvelan/config/config_item_key.h"

namespace korvelan::config {

// How a row's item is made: per user, shared, or shared by the constructor's default flag.
enum class KeyTableFlag : uint8_t { kShared, kPerUser, kSharedByDefault };

struct KeyTableRow {
  ConfigItemKey key;
  const char16_t* section;
  const char16_t* name;  // the key within the section; empty for a whole section
  KeyTableFlag flag;
};

// Every row of the key table, in ascending key order. Static data; safe to share.
std::span<const KeyTableRow> keyTableRows();

// A new table holding one new item per row.
ConfigItemTable buildKeyTable();

}  // namespace korvelan::config

#endif  // KORVELAN_CONFIG_CONFIG_KEY_TABLE_H_
