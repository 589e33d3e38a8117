// Variables set to the empty text count as not set at the store's INI files, as on the
// platform the callers were written for, where such a variable does not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_key_table.h"
#include "config/store_test_env.h"
#include "kvlredis.h"
#include "support/temp_dir.h"

namespace korvelan::config {
namespace {

using korvelan::testing::ScopedEnv;
using korvelan::testing::StoreTestEnv;
using korvelan::testing::TempDir;
namespace fs = std::filesystem;

TEST(IniEmptyVariablesTest, EmptyIniNamesGiveTheDefaultFile) {
  TempDir tmp;
  StoreTestEnv env(tmp);
  fs::create_directories(tmp.file("windows"));
  ScopedEnv ini("VELMORINI", "");
  ScopedEnv orig("VELMORINIORIG", "");
  ScopedEnv user("VELMORINIUSER", "");
  kvlConfClear();

  EXPECT_NE(kvlConfSetString(kCfgForm_BarColor, u"blue", nullptr), 0u);  // a per-user row
  EXPECT_NE(kvlConfSetString(kCfgBackup_BackupDirectory, u"/var/b", nullptr), 0u);  // shared
  char16_t buffer[32];
  EXPECT_EQ(kvlConfGetString(kCfgForm_BarColor, u"default", buffer, 32, nullptr), 4u);
  EXPECT_EQ(std::u16string(buffer), u"blue");
  EXPECT_EQ(kvlConfGetString(kCfgBackup_BackupDirectory, u"default", buffer, 32, nullptr), 6u);
  EXPECT_EQ(std::u16string(buffer), u"/var/b");
  EXPECT_EQ(kvlConfGetCurrentUser(), 0);
  kvlConfClear();

  EXPECT_EQ(tmp.read("windows/velmor.ini"),
            "[Environment]\n[Form]\nBarColor=blue\n[Backup]\nBackup Directory=/var/b\n");
  // Only the file and its lock: no "<windows dir>/.lock" of an empty name.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp.file("windows"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"velmor.ini", "velmor.ini.lock"}));
}

}  // namespace
}  // namespace korvelan::config
