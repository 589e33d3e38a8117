#include "config/config_key_table.h"

#include <memory>

namespace korvelan::config {

namespace {

constexpr KeyTableFlag kUser = KeyTableFlag::kPerUser;
constexpr KeyTableFlag kShared = KeyTableFlag::kShared;
// Made with the two-argument constructor, whose flag defaults to shared.
constexpr KeyTableFlag kDefault = KeyTableFlag::kSharedByDefault;

constexpr KeyTableRow kRows[] = {
#define KORVELAN_CONFIG_KEY(name, number, section, key, flag) {name, section, key, flag},
#include "config/config_keys.inc"
#undef KORVELAN_CONFIG_KEY
};

}  // namespace

std::span<const KeyTableRow> keyTableRows() { return kRows; }

ConfigItemTable buildKeyTable() {
  ConfigItemTable table;
  for (const KeyTableRow& row : kRows) {
    std::unique_ptr<ConfigItem> item =
        row.flag == KeyTableFlag::kSharedByDefault
            ? std::make_unique<ConfigItem>(row.section, row.name)
            : std::make_unique<ConfigItem>(row.section, row.name,
                                           row.flag == KeyTableFlag::kPerUser);
    table.emplace_hint(table.end(), row.key, std::move(item));
  }
  return table;
}

}  // namespace korvelan::config
