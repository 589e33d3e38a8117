#include "korvelan/config/config_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "korvelan/config/config_engine_ini.h"
#include "support/temp_dir.h"

namespace korvelan::config {
namespace {

using korvelan::testing::ScopedEnv;

// Copies the text, because the pointer from getenv may become invalid when the variable changes.
// The optional keeps an unset variable apart from an empty one.
std::optional<std::string> UserVariable() {
  const char* value = std::getenv("VELMORINIUSER");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

class CurrentUserTest : public ::testing::Test {
 protected:
  ScopedEnv user_{"VELMORINIUSER", std::nullopt};
};

TEST_F(CurrentUserTest, ReadsTheVariableAsASigned64BitNumber) {
  // Leading blanks and a sign are accepted and parsing stops at the first non-digit, so "42abc"
  // gives 42. Out-of-range numbers give 0 instead of the nearest limit: 9223372036854775807 is
  // kept, one more yields 0.
  const struct {
    std::optional<std::string> value;
    int64_t expected;
  } cases[] = {
      {std::nullopt, 0},
      {"42abc", 42},
      {" 7", 7},
      {"\t+8", 8},
      {"-3", -3},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"0", 0},
      {"99999999999999999999", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    ScopedEnv value("VELMORINIUSER", c.value);
    // A new engine for each case, since one that has found a user would go on returning it.
    ConfigEngineIni engine;
    EXPECT_EQ(engine.getCurrentUser(), c.expected);
  }
}

TEST_F(CurrentUserTest, AnEngineWithoutUserAsksAgainUntilItFindsOne) {
  ConfigEngineIni engine;
  EXPECT_EQ(engine.getCurrentUser(), 0);
  {
    // Zero counts as no user, so reading "0" does not end the search.
    ScopedEnv zero("VELMORINIUSER", "0");
    EXPECT_EQ(engine.getCurrentUser(), 0);
  }
  ScopedEnv five("VELMORINIUSER", "5");
  EXPECT_EQ(engine.getCurrentUser(), 5);
  ScopedEnv six("VELMORINIUSER", "6");
  EXPECT_EQ(engine.getCurrentUser(), 5);  // kept once known
}

TEST_F(CurrentUserTest, SettingAUserReachesEnginesThatHaveNone) {
  ConfigEngineIni knowsNine;
  knowsNine.setCurrentUser(9);
  ConfigEngineIni setter;
  // Created while the variable says 9 but first asked after it says 5, so the variable is read on
  // request and not at construction.
  ConfigEngineIni fresh;
  setter.setCurrentUser(5);
  EXPECT_EQ(UserVariable(), "5");
  EXPECT_EQ(fresh.getCurrentUser(), 5);
  EXPECT_EQ(knowsNine.getCurrentUser(), 9);
}

TEST_F(CurrentUserTest, NegativeAndZeroUsersAreWrittenToo) {
  ConfigEngineIni engine;
  engine.setCurrentUser(-1);
  EXPECT_EQ(UserVariable(), "-1");
  {
    ScopedEnv other("VELMORINIUSER", "77");
    EXPECT_EQ(engine.getCurrentUser(), -1);  // the variable is not read
  }
  // Setting zero puts the engine back in the state without a user, which is why it picks up 12
  // below.
  engine.setCurrentUser(0);
  EXPECT_EQ(UserVariable(), "0");  // written, not removed
  EXPECT_EQ(engine.getCurrentUser(), 0);
  ScopedEnv twelve("VELMORINIUSER", "12");
  EXPECT_EQ(engine.getCurrentUser(), 12);
  ConfigEngine* base = &engine;  // the operations go through the interface as well
  base->setCurrentUser(INT64_MIN);
  EXPECT_EQ(UserVariable(), "-9223372036854775808");
  EXPECT_EQ(base->getCurrentUser(), INT64_MIN);
}

}  // namespace
}  // namespace korvelan::config
