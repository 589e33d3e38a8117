// Where the INI engine's files are: velmorIniPath and userIni of ConfigEngineIni.
#include <errno.h>

#include <string>

#include "korvelan/config/config_engine_ini.h"
#include "platform/decimal.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/uuid.h"

namespace korvelan::config {

namespace {

constexpr char16_t kProbeSection[] = u"Environment";

bool HasSeparator(const std::u16string& name) {
  return name.find_first_of(u"\\/") != std::u16string::npos;
}

// Every path is an INI path except one of at least four characters whose last four differ
// from ".ini", ignoring case.
bool IsIniPath(const std::u16string& path) {
  if (path.size() < 4) return true;
  static constexpr char16_t kEnding[] = u".ini";
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = path[path.size() - 4 + i];
    if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
    if (c != kEnding[i]) return false;
  }
  return true;
}

// A key that no other probe, in this process or another, uses at the same time.
std::u16string ProbeKey() {
  if (auto uuid = platform::NewUuidText()) return *uuid;
  const platform::SystemTime now = platform::SystemTimeAsFileTime();
  std::u16string key = platform::DecimalText(now.high);
  platform::AppendDecimal(key, now.low);
  return key;
}

// Whether the file at the path can be written: an INI path by the probe of the section
// "Environment", any other path by opening it for appending. An existing INI file is never
// replaced by it: a write that would be allowed adds the section in place where it is missing,
// and changes nothing else. A missing one is made by writing, reading back and deleting a probe
// key in that section.
bool isWritable(const std::u16string& path) {
  if (!IsIniPath(path)) return platform::OpenForAppend(path);
  if (platform::StatPath(path)) return platform::IniAddSectionInPlace(path, kProbeSection);
  const std::u16string key = ProbeKey();
  if (!platform::IniWriteString(path, kProbeSection, key, u"1")) return false;
  char16_t buffer[1024];
  const uint32_t count =
      platform::IniGetString(path, kProbeSection, key, u"0", buffer, std::size(buffer));
  if (count == 0 || std::u16string_view(buffer, count) != u"1") return false;
  platform::IniDeleteKey(path, kProbeSection, key);
  return true;
}

// Makes <base>Korvelan and <base>Korvelan/Config; `base` ends in a separator.
bool createConfigDirs(std::u16string base) {
  for (const char16_t* level : {u"Korvelan", u"/Config"}) {
    base += level;
    const int error = platform::MakeDirectory(base);
    if (error != 0 && error != EEXIST) return false;
  }
  return true;
}

bool fileNotEmpty(const std::u16string& path) {
  const auto status = platform::StatPath(path);
  return status && !status->directory && status->size >= 1;
}

}  // namespace

std::u16string ConfigEngineIni::velmorIniPath(const std::u16string& name) {
  if (HasSeparator(name)) return name;
  if (const auto it = pathCache.find(name); it != pathCache.end()) return it->second;

  const std::u16string winDir = platform::WindowsDirectory() + u"/";
  if (std::u16string path = winDir + name; isWritable(path)) {
    pathCache.emplace(name, path);
    return path;
  }

  const auto roaming = platform::RoamingAppDataFolder();
  if (!roaming) return name;
  std::u16string base = *roaming + u"/";
  if (!createConfigDirs(base)) return name;
  base += u"Korvelan/Config/";
  std::u16string cfg = base + name;

  if (!fileNotEmpty(cfg)) {
    // Bring an older copy over: the one Windows redirected into the user's virtual store, else
    // the Windows directory's. Neither replaces a file, an empty one included.
    if (const auto local = platform::GetEnv(u"LOCALAPPDATA")) {
      if (!platform::MoveFileNoReplace(*local + u"/VirtualStore/Windows/" + name, cfg)) {
        platform::CopyFileNoReplace(winDir + name, cfg);
      }
    }
  }
  if (!isWritable(cfg)) return name;
  pathCache.emplace(name, cfg);
  return cfg;
}

std::u16string ConfigEngineIni::userIni(const std::u16string& name) {
  const int64_t user = getCurrentUser();
  if (user == 0) return name;
  const auto cwd = platform::CurrentDirectory();
  if (!cwd) return name;
  const std::u16string dir = *cwd + u"/../velfiles";
  platform::MakeDirectory(dir);  // a failure shows when the file is used
  std::u16string path = dir + u"/" + name;
  path.resize(path.size() - 4);  // the name's ".ini", or whatever its last four characters are
  path += u'-';
  platform::AppendDecimal(path, user);
  path += u".ini";
  return path;
}

}  // namespace korvelan::config
