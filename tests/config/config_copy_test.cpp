#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/store_test_env.h"
#include "korvelan/config/config_store.h"
#include "platform/environment.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace korvelan::config {
namespace {

namespace fs = std::filesystem;
using testing::RedisServer;
using testing::ScopedEnv;
using testing::TempDir;

// INI files in a private Windows directory (the shared file) and in velfiles/ beside the current
// directory bin/ (the users' own files), and a Redis server that VELMORREDISHOST names. The
// store itself stays on the INI engine; the copies make engines of their own.
class ConfigCopyTest : public ::testing::Test {
 protected:
  ConfigCopyTest() {
    fs::create_directories(tmp_.file("windows"));
    fs::create_directories(tmp_.file("velfiles"));
  }

  void writeShared(const std::string& name, const std::string& content) const {
    tmp_.write("windows/" + name, content);
  }
  void writeUser(const std::string& file, const std::string& content) const {
    tmp_.write("velfiles/" + file, content);
  }
  // Every key on the server with its value.
  std::map<std::string, std::string> serverContent() const {
    // The map sorts the keys, so comparisons don't depend on the order in which the server lists
    // them.
    std::map<std::string, std::string> content;
    for (const std::string& key : server_.command({"KEYS", "*"}).elements) {
      content[key] = server_.command({"GET", key}).text;
    }
    return content;
  }

  // The order of these members matters: host_ needs the endpoint of server_, and env_ and cwd_
  // need tmp_. Destruction runs the other way round, so the environment and the current directory
  // are dealt with before the server and the files go.
  TempDir tmp_;
  RedisServer server_;
  ScopedEnv host_{"VELMORREDISHOST", server_.endpoint()};
  testing::StoreTestEnv env_{tmp_};
  testing::ScopedCurrentDir cwd_{tmp_.file("bin")};
};

// Just Backup Directory and Company are expected in Redis. The other rows must be left out: one
// that belongs to users, one with an empty value, one unknown name and one unknown section.
constexpr char kSharedFile[] =
    "[Backup]\n"
    "Backup Directory=/var/backup\n"
    "[Environment]\n"
    "Company=Acme\n"
    "Bitmaps=per-user row in the shared file\n"
    "Bin Path=\n"
    "Not A Row=1\n"
    "[Unknown]\n"
    "X=1\n";

// Bitmaps, default and the two tabs are expected to be copied. Company belongs to the shared file,
// and "style" differs in case from the known name, so neither may show up on the server.
constexpr char kUser5File[] =
    "[Environment]\n"
    "Bitmaps=five\n"
    "Company=shared row in a user's file\n"
    "[Printer]\n"
    "default=LaserJet\n"
    "[Tabs]\n"
    "Main=1\n"
    "Side=2\n"
    "[Menu]\n"
    "style=first letter differs\n";

// Here the section name has the wrong case, where user 5's file has it in the key; together they
// show that both parts are matched exactly. Just BarColor is expected to be copied.
constexpr char kUser7File[] =
    "[Form]\n"
    "BarColor=red\n"
    "[menu]\n"
    "Style=section in lower case\n";

TEST_F(ConfigCopyTest, CopiesTheSharedFileAndTwoUsersFilesIntoRedis) {
  writeShared("velmor.ini", kSharedFile);
  writeUser("velmor-5.ini", kUser5File);
  writeUser("velmor-7.ini", kUser7File);
  ConfigStore store;
  // 2 shared values; user 5: Bitmaps, the printer value through both of its rows, two tabs;
  // user 7: BarColor.
  EXPECT_EQ(store.copyIniToRedisAll({5, 7}), 8u);
  // Seven keys for a count of eight: 2 shared + 5 for user 5 + 1 for user 7, where the printer
  // value counts twice but ends up under one key.
  const std::map<std::string, std::string> expected = {
      {"cnf:velmor.ini:Backup:Backup Directory", "/var/backup"},
      {"cnf:velmor.ini:Environment:Company", "Acme"},
      {"cnfu:velmor.ini:5:Environment:Bitmaps", "five"},
      {"cnfu:velmor.ini:5:Printer:default", "LaserJet"},
      {"cnfu:velmor.ini:5:Tabs:Main", "1"},
      {"cnfu:velmor.ini:5:Tabs:Side", "2"},
      {"cnfu:velmor.ini:7:Form:BarColor", "red"},
  };
  EXPECT_EQ(serverContent(), expected);
  EXPECT_EQ(platform::GetEnv(u"VELMORINIUSER"), u"7");
  // The store's own engine is untouched and learns the last user from the environment.
  EXPECT_EQ(store.getCurrentUser(), 7);
}

TEST_F(ConfigCopyTest, VelmorIniOrigNamesTheFilesAndTheKeysOfEveryPass) {
  ScopedEnv orig("VELMORINIORIG", "suite.ini");
  writeShared("suite.ini", "[Backup]\nBackup Directory=/b\n");
  // A decoy: were the default file read as well, Company would raise the count to 3 and add a key.
  writeShared("velmor.ini", "[Environment]\nCompany=not read\n");
  writeUser("suite-3.ini", "[Form]\nFont=Arial\n");
  ConfigStore store;
  EXPECT_EQ(store.copyIniToRedisAll({3}), 2u);
  const std::map<std::string, std::string> expected = {
      {"cnf:suite.ini:Backup:Backup Directory", "/b"},
      {"cnfu:suite.ini:3:Form:Font", "Arial"},
  };
  EXPECT_EQ(serverContent(), expected);
}

TEST_F(ConfigCopyTest, EmptyListCopiesOnlySharedValuesAndKeepsTheUser) {
  writeShared("velmor.ini", kSharedFile);
  writeUser("velmor-5.ini", kUser5File);
  // User 5 has both a file and the variable set, yet none of his values may be copied: the list
  // alone decides which users are handled.
  ScopedEnv user("VELMORINIUSER", "5");
  ConfigStore store;
  EXPECT_EQ(store.copyIniToRedisAll({}), 2u);
  EXPECT_EQ(serverContent().size(), 2u);
  EXPECT_EQ(platform::GetEnv(u"VELMORINIUSER"), u"5");
}

TEST_F(ConfigCopyTest, MissingFilesCopyNothing) {
  ConfigStore store;
  EXPECT_EQ(store.copyIniToRedisAll({1, 2}), 0u);
  EXPECT_TRUE(serverContent().empty());
}

TEST_F(ConfigCopyTest, CopyBackFromRedisWritesNothingButSetsEachUser) {
  writeShared("velmor.ini", "[Backup]\nBackup Directory=/var/backup\n");
  // Company exists on the server but not in the INI file, so a copy that did write would change
  // the file and fail the comparison below.
  ASSERT_TRUE(server_.command({"SET", "cnf:velmor.ini:Environment:Company", "Acme"}).ok());
  ConfigStore store;
  EXPECT_EQ(store.copyRedisToIniAll({5, 7}), 0u);
  EXPECT_EQ(platform::GetEnv(u"VELMORINIUSER"), u"7");
  EXPECT_EQ(tmp_.read("windows/velmor.ini"), "[Backup]\nBackup Directory=/var/backup\n");
  EXPECT_TRUE(fs::is_empty(tmp_.file("velfiles")));
}

TEST_F(ConfigCopyTest, SectionCopyReturnsOneAndCopiesNothing) {
  writeShared("velmor.ini", kSharedFile);
  ConfigStore store;
  // The 1 is a fixed result and no count of values: it comes back for an empty list as well as for
  // three users.
  EXPECT_EQ(store.copyIniToRedisSection({}), 1u);
  EXPECT_EQ(store.copyIniToRedisSection({1, 2, 3}), 1u);
  EXPECT_TRUE(serverContent().empty());
  // The variable stays unset, which shows that no user was selected, unlike in the copies of whole
  // files.
  EXPECT_EQ(platform::GetEnv(u"VELMORINIUSER"), std::nullopt);
}

TEST(ConfigCopyUnreachable, FailedWritesCountNothing) {
  TempDir tmp;
  ScopedEnv windows("KVL_WINDOWS_DIR", tmp.file("windows"));
  ScopedEnv byIni("VELMORBYINI", std::nullopt);
  ScopedEnv orig("VELMORINIORIG", std::nullopt);
  ScopedEnv host("VELMORREDISHOST", "127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()));
  tmp.write("windows/velmor.ini", kSharedFile);
  ConfigStore store;
  // The shared file holds two values that would count if they were written, so 0 shows that failed
  // writes are left out of the count.
  EXPECT_EQ(store.copyIniToRedisAll({}), 0u);
}

}  // namespace
}  // namespace korvelan::config
