#include "korvelan/config/config_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/config_key_table.h"
#include "config/store_test_env.h"
#include "platform/environment.h"
#include "platform/utf8.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace korvelan::config {
namespace {

namespace fs = std::filesystem;
using platform::Utf16ToUtf8;
using testing::RedisServer;
using testing::RespReply;
using testing::ScopedEnv;
using testing::TempDir;

// A private Windows directory and roaming folder, and none of the store's variables set.
class ConfigStoreTest : public ::testing::Test {
 protected:
  // The folder has to exist before a test runs, since fs::is_empty() throws for a missing path.
  ConfigStoreTest() { fs::create_directories(windowsDir()); }

  std::string windowsDir() const { return tmp_.file("windows"); }
  bool windowsDirEmpty() const { return fs::is_empty(windowsDir()); }
  std::string iniText(const std::string& name) const { return tmp_.read("windows/" + name); }

  // Declared before env_, which is built from it.
  TempDir tmp_;
  testing::StoreTestEnv env_{tmp_};
};

// The same, with a Redis server that VELMORREDISHOST names.
class ConfigStoreRedisTest : public ConfigStoreTest {
 protected:
  RespReply get(const std::string& key) const { return server_.command({"GET", key}); }
  // Counts the keys in the whole database, so a write under an unexpected name is noticed even
  // though no test asks for that name.
  long long dbSize() const { return server_.command({"DBSIZE"}).integer; }

  RedisServer server_;
  // Built after the base fixture has cleared the store's variables, so this setting is the one
  // that remains, and after server_, whose endpoint it needs.
  ScopedEnv host_{"VELMORREDISHOST", server_.endpoint()};
};

TEST_F(ConfigStoreRedisTest, VelmorByIniChoosesTheEngineOnceAtConstruction) {
  struct Case {
    std::optional<std::string> byIni;
    bool redis;
  };
  // Unset or exactly "1" selects the INI engine and the other values here select Redis. The text
  // is compared, not its number: "01" and "1 " do not count as 1.
  const Case cases[] = {{std::nullopt, false}, {"1", false}, {"0", true},
                        {"01", true},          {"1 ", true}, {"yes", true}};
  const std::string key = "cnf:velmor.ini:Environment:Company";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byIni.value_or("(unset)"));
    // Both places are emptied first, so a value left by the previous case cannot satisfy the
    // checks.
    server_.command({"DEL", key});
    fs::remove(tmp_.file("windows/velmor.ini"));
    ScopedEnv byIni("VELMORBYINI", c.byIni);
    ConfigStore store;
    // A later change of the variable leaves the store on its engine.
    ScopedEnv flipped("VELMORBYINI", c.redis ? "1" : "0");
    // Compared with 0 because the two engines need not return the same success value.
    EXPECT_NE(store.setString(kCfgEnvironment_Company, u"", u"Acme", u""), 0u);
    EXPECT_EQ(get(key).text, c.redis ? "Acme" : "");
    EXPECT_EQ(iniText("velmor.ini").find("Company=Acme") != std::string::npos, !c.redis);
  }
}

TEST_F(ConfigStoreTest, ReadsWithoutARowCopyTheDefaultBoundedByTheBuffer) {
  ConfigStore store;
  struct Case {
    int32_t key;
    uint64_t size;
    std::u16string buffer;  // 8 units afterwards
  };
  const std::u16string untouched(8, u'#');
  // The numbers are outside the table or in its gaps. Size includes the terminator: 4 gives "abc"
  // and a zero, 7 fits all of "abcdef" and leaves the eighth unit alone, 8 zeroes that one too,
  // and 0 writes nothing. The result is 0 in each case, where the INI engine would return the
  // length of the default.
  const Case cases[] = {
      {0, 4, std::u16string(u"abc\0####", 8)},
      {-1, 8, std::u16string(u"abcdef\0\0", 8)},
      {129, 7, std::u16string(u"abcdef\0#", 8)},
      {270, 1, std::u16string(u"\0#######", 8)},
      {241, 0, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::u16string buffer = untouched;
    EXPECT_EQ(store.getString(static_cast<ConfigItemKey>(c.key), u"", u"abcdef", buffer.data(),
                              c.size, u""),
              0u);
    EXPECT_EQ(buffer, c.buffer);
    buffer = untouched;
    // No row has the lowercase section "menu", so the overload taking section and key must end in
    // the same fallback.
    EXPECT_EQ(store.getString(u"menu", u"Style", u"", u"abcdef", buffer.data(), c.size, u""), 0u);
    EXPECT_EQ(buffer, c.buffer);
  }
  // The engine was never asked, so no INI file was looked for or made.
  EXPECT_TRUE(windowsDirEmpty());
}

TEST_F(ConfigStoreTest, WritesWithoutARowTouchNothing) {
  ConfigStore store;
  // One of the gaps in the table's numbering.
  const auto none = static_cast<ConfigItemKey>(259);
  EXPECT_EQ(store.setString(none, u"", u"x", u""), 0u);
  EXPECT_EQ(store.setInt(none, u"", 5, u""), 0);
  EXPECT_EQ(store.getInt(none, u"", -9, u""), -9);
  // The Tabs row has an empty key, so Main would have to be passed as the suffix; as a key it
  // matches no row.
  EXPECT_EQ(store.setString(u"Tabs", u"Main", u"", u"x", u""), 0u);
  EXPECT_EQ(store.setString(u"environment", u"Company", u"", u"x", u""), 0u);
  EXPECT_EQ(store.setString(u"Environment", u"company", u"", u"x", u""), 0u);
  EXPECT_TRUE(windowsDirEmpty());
}

TEST_F(ConfigStoreRedisTest, SectionAndKeyLookupsAreExactAndCaseSensitive) {
  ScopedEnv byIni("VELMORBYINI", "0");
  ConfigStore store;
  EXPECT_EQ(store.setString(u"Menu", u"Style", u"", u"menu", u""), 1u);
  EXPECT_EQ(store.setString(u"MENU", u"Style", u"", u"upper", u""), 1u);
  // Here Main is the suffix of the row with the empty key, which produces the Redis key ending in
  // Tabs:Main.
  EXPECT_EQ(store.setString(u"Tabs", u"", u"Main", u"tab", u""), 1u);
  EXPECT_EQ(store.setString(u"menu", u"Style", u"", u"lower", u""), 0u);
  // If this were accepted it would write to the same Redis key as the call two lines up, and the
  // check for "tab" below would see "no".
  EXPECT_EQ(store.setString(u"Tabs", u"Main", u"", u"no", u""), 0u);
  EXPECT_EQ(get("cnfu:velmor.ini:0:Menu:Style").text, "menu");
  EXPECT_EQ(get("cnfu:velmor.ini:0:MENU:Style").text, "upper");
  EXPECT_EQ(get("cnfu:velmor.ini:0:Tabs:Main").text, "tab");
  // Five calls but three keys: neither rejected write left anything behind.
  EXPECT_EQ(dbSize(), 3);
  // Reads by section and key reach the same rows as reads by number.
  char16_t buffer[16];
  EXPECT_EQ(store.getString(kCfgMenu_Style, u"", u"", buffer, 16, u""), 1u);
  EXPECT_EQ(std::u16string(buffer), u"menu");
  EXPECT_EQ(store.getString(u"MENU", u"Style", u"", u"", buffer, 16, u""), 1u);
  EXPECT_EQ(std::u16string(buffer), u"upper");
  EXPECT_EQ(store.getString(kCfgTabs, u"Main", u"", buffer, 16, u""), 1u);
  EXPECT_EQ(std::u16string(buffer), u"tab");
}

TEST_F(ConfigStoreTest, IniFileNameComesFromCallerThenEnvironmentThenDefault) {
  struct Case {
    const char16_t* name;
    bool perUser;
    std::optional<std::string> velmorIni;
    std::optional<std::string> velmorIniOrig;
    const char16_t* expected;
  };
  // A name from the caller wins. Otherwise per-user rows look at VELMORINI and shared rows at
  // VELMORINIORIG, and neither falls back to the other's variable: a per-user row with just
  // VELMORINIORIG set gets velmor.ini.
  const Case cases[] = {
      {u"", true, std::nullopt, std::nullopt, u"velmor.ini"},
      {u"", false, std::nullopt, std::nullopt, u"velmor.ini"},
      {u"", true, "user.ini", "orig.ini", u"user.ini"},
      {u"", false, "user.ini", "orig.ini", u"orig.ini"},
      {u"", true, std::nullopt, "orig.ini", u"velmor.ini"},
      {u"", false, "user.ini", std::nullopt, u"velmor.ini"},
      {u"given.ini", true, "user.ini", "orig.ini", u"given.ini"},
      {u"/abs/Given.INI", false, "user.ini", "orig.ini", u"/abs/Given.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.expected));
    ScopedEnv ini("VELMORINI", c.velmorIni);
    ScopedEnv orig("VELMORINIORIG", c.velmorIniOrig);
    EXPECT_EQ(ConfigStore::iniFileName(c.name, c.perUser), c.expected);
  }
}

TEST_F(ConfigStoreRedisTest, EngineReceivesTheNameChosenOnEachCall) {
  ScopedEnv byIni("VELMORBYINI", "0");
  ConfigStore store;
  {
    ScopedEnv ini("VELMORINI", "user.ini");
    ScopedEnv orig("VELMORINIORIG", "orig.ini");
    EXPECT_EQ(store.setString(kCfgForm_BarColor, u"", u"a", u""), 1u);
    EXPECT_EQ(store.setString(kCfgBackup_BackupDirectory, u"", u"b", u""), 1u);
    EXPECT_EQ(store.setString(kCfgForm_BarColor, u"", u"c", u"given.ini"), 1u);
    EXPECT_EQ(store.setString(kCfgBackup_BackupDirectory, u"", u"d", u"given.ini"), 1u);
    // Overrides the variable while the store is alive. The next write lands under later.ini, so
    // the name is worked out on each call and not remembered.
    ScopedEnv changed("VELMORINI", "later.ini");
    EXPECT_EQ(store.setInt(kCfgForm_BarColor, u"", 12, u""), 1);
  }
  // Both variables are out of scope here, so the same store returns to velmor.ini.
  EXPECT_EQ(store.setString(kCfgForm_BarColor, u"", u"e", u""), 1u);
  EXPECT_EQ(get("cnfu:user.ini:0:Form:BarColor").text, "a");
  EXPECT_EQ(get("cnf:orig.ini:Backup:Backup Directory").text, "b");
  EXPECT_EQ(get("cnfu:given.ini:0:Form:BarColor").text, "c");
  EXPECT_EQ(get("cnf:given.ini:Backup:Backup Directory").text, "d");
  EXPECT_EQ(get("cnfu:later.ini:0:Form:BarColor").text, "12");
  EXPECT_EQ(get("cnfu:velmor.ini:0:Form:BarColor").text, "e");
  // Six writes under six different keys, so none of them overwrote another.
  EXPECT_EQ(dbSize(), 6);
}

TEST_F(ConfigStoreTest, IniEngineResultsPassThroughUnchanged) {
  ConfigStore store;
  EXPECT_NE(store.setString(kCfgBackup_BackupDirectory, u"", u"/var/backup", u""), 0u);
  EXPECT_NE(iniText("velmor.ini").find("Backup Directory=/var/backup"), std::string::npos);
  char16_t buffer[32];
  // 11 is the length of "/var/backup". The store hands on the INI engine's count as it is, where
  // the Redis engine would give 1.
  EXPECT_EQ(store.getString(kCfgBackup_BackupDirectory, u"", u"x", buffer, 32, u""), 11u);
  EXPECT_EQ(std::u16string(buffer), u"/var/backup");
  EXPECT_EQ(store.getString(u"Backup", u"Backup Directory", u"", u"x", buffer, 32, u""), 11u);
  // A missing key gives the default and its length.
  EXPECT_EQ(store.getString(kCfgEnvironment_Company, u"", u"abc", buffer, 32, u""), 3u);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(store.setInt(kCfgLog_ClientLevel, u"", -7, u""), 1);
  EXPECT_EQ(store.getInt(kCfgLog_ClientLevel, u"", 3, u""), -7);
  // Only the client level was written, so the server level must still yield its default.
  EXPECT_EQ(store.getInt(kCfgLog_ServerLevel, u"", 3, u""), 3);
  // Per-user rows go to the VELMORINI file, their suffix extending the key.
  ScopedEnv ini("VELMORINI", "user.ini");
  EXPECT_NE(store.setString(kCfgForm_BarColor, u"2", u"blue", u""), 0u);
  EXPECT_NE(iniText("user.ini").find("BarColor2=blue"), std::string::npos);
  // The shared rows above have already created velmor.ini, so this shows that the per-user value
  // was kept out of an existing file.
  EXPECT_EQ(iniText("velmor.ini").find("BarColor"), std::string::npos);
}

TEST_F(ConfigStoreTest, CurrentUserGoesToTheEngineAndTheEnvironment) {
  ConfigStore store;
  EXPECT_EQ(store.getCurrentUser(), 0);
  store.setCurrentUser(42);
  EXPECT_EQ(store.getCurrentUser(), 42);
  // Reads the process environment directly, which is how other engines without a user would find
  // 42.
  EXPECT_EQ(platform::GetEnv(u"VELMORINIUSER"), u"42");
}

TEST_F(ConfigStoreTest, BuildTableMakesTheKeyTableAnew) {
  ConfigStore store;
  const ConfigItemTable first = store.buildTable();
  const ConfigItemTable second = store.buildTable();
  ASSERT_EQ(first.size(), keyTableRows().size());
  for (const KeyTableRow& row : keyTableRows()) {
    const auto& item = first.at(row.key);
    EXPECT_EQ(item->section(), row.section);
    EXPECT_EQ(item->key(), row.name);
    // Rows flagged as shared and rows that are shared by default both have to come out as false.
    EXPECT_EQ(item->perUser(), row.flag == KeyTableFlag::kPerUser);
    // Equal content but different objects, so a caller that alters or drops one table does not
    // affect the other.
    EXPECT_NE(item.get(), second.at(row.key).get());
  }
}

}  // namespace
}  // namespace korvelan::config
