// The INI engine of the configuration store: settings in INI files, found in the Windows
// directory (KVL_WINDOWS_DIR or /etc) when it can be written there, else in
// Korvelan/Config/ under the user's roaming configuration folder.
#ifndef KORVELAN_CONFIG_CONFIG_ENGINE_INI_H_
#define KORVELAN_CONFIG_CONFIG_ENGINE_INI_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvelan/config/config_engine.h"
#include "korvelan/export.h"

namespace korvelan::config {

// Keeps settings in INI files, holding no file open between calls. Each operation resolves its
// INI name to a path first (velmorIniPath) and remembers resolved paths in the engine. Failures
// show only in results; lastError is always empty. An engine is used by one thread at a time;
// several engines and processes may write one file at once without losing updates.
//
// Exported whole (type information, virtual table and every member).
class KORVELAN_EXPORT ConfigEngineIni : public ConfigEngine {
 public:
  ConfigEngineIni();
  ~ConfigEngineIni() override;

  // The number of characters placed in `buffer`: the value's, or the default's when the key or
  // the file is missing. Cut to size - 1 characters.
  uint64_t getString(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                     const std::u16string& def, char16_t* buffer, uint64_t size,
                     const std::u16string& iniName) override;
  // Writes the key (an empty value deletes it); nonzero when the file was written.
  uint64_t setString(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                     const std::u16string& value, const std::u16string& iniName) override;
  // The number the value begins with, or `def` when the key is missing.
  int32_t getInt(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix, int32_t def,
                 const std::u16string& iniName) override;
  // Writes the value in decimal; 1 or 0.
  int32_t setInt(const std::unique_ptr<ConfigItem>& item, const std::u16string& suffix,
                 int32_t value, const std::u16string& iniName) override;
  // The section names in file order: of the resolved shared file, or of userIni(iniName) when
  // `perUser` (the shared name is resolved in both cases).
  std::vector<std::u16string> allSections(const std::u16string& iniName, bool perUser) override;
  // The keys of `section` with non-empty values, from userIni(iniName) when `perUser`, else from
  // the resolved shared file.
  std::map<std::u16string, std::u16string> allSectionData(const std::u16string& iniName,
                                                          bool perUser,
                                                          const std::u16string& section) override;
  // Always empty.
  std::u16string lastError() const override;

  // A full path for `name` that the process can write: the Windows directory when the file can
  // be written there, else Korvelan/Config/ under the roaming configuration folder (brought
  // over from the virtual store or the Windows directory when missing). Names holding a
  // separator, and every failure, give `name` unchanged. Successful answers are cached.
  std::u16string velmorIniPath(const std::u16string& name);
  // The current user's own file: <cwd>/../velfiles/<name minus its last 4 characters>-<user>.ini;
  // `name` unchanged when there is no current user or no current directory.
  std::u16string userIni(const std::u16string& name);

 private:
  std::map<std::u16string, std::u16string> pathCache;
};

}  // namespace korvelan::config

#endif  // KORVELAN_CONFIG_CONFIG_ENGINE_INI_H_
