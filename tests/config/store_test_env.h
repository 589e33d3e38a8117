// Test helper of the configuration store tests: the INI folders of the platform layer pointed
// into a temporary folder, and none of the store's own variables set, for the life of the
// object.
#ifndef KORVELAN_TESTS_CONFIG_STORE_TEST_ENV_H_
#define KORVELAN_TESTS_CONFIG_STORE_TEST_ENV_H_

#include <optional>

#include "support/temp_dir.h"

namespace korvelan::testing {

struct StoreTestEnv {
  // The Windows directory is tmp/windows, the roaming folder tmp/config, the home tmp/home.
  explicit StoreTestEnv(const TempDir& tmp)
      : windows("KVL_WINDOWS_DIR", tmp.file("windows")),
        xdg("XDG_CONFIG_HOME", tmp.file("config")),
        home("HOME", tmp.file("home")) {}

  ScopedEnv windows;
  ScopedEnv xdg;
  ScopedEnv home;
  ScopedEnv local{"LOCALAPPDATA", std::nullopt};
  ScopedEnv byIni{"VELMORBYINI", std::nullopt};
  ScopedEnv ini{"VELMORINI", std::nullopt};
  ScopedEnv iniOrig{"VELMORINIORIG", std::nullopt};
  ScopedEnv user{"VELMORINIUSER", std::nullopt};
};

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_CONFIG_STORE_TEST_ENV_H_
