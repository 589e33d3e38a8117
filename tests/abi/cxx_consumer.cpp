// A C++ program that uses every class of the installed headers as a caller of the shared library
// would: it constructs each one, derives from each one with virtual members, dynamic_casts
// across the library's boundary and calls every public member. Built at -O0 and at -O2 against
// libkvlredis alone, so that a member or a piece of type information that the library does not
// export fails the link; the checks then see that the calls reach the library. Needs no server:
// the Redis clients point at a closed loopback port.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "korvelan/config/config_engine.h"
#include "korvelan/config/config_engine_ini.h"
#include "korvelan/config/config_item.h"
#include "korvelan/config/config_item_key.h"
#include "korvelan/config/config_store.h"
#include "korvelan/redis/redis_client.h"
#include "korvelan/redis/redis_client_interface.h"

using korvelan::config::ConfigEngine;
using korvelan::config::ConfigEngineIni;
using korvelan::config::ConfigItem;
using korvelan::config::ConfigItemTable;
using korvelan::config::ConfigStore;
using korvelan::redis::RedisClient;
using korvelan::redis::RedisClientInterface;

namespace {

int gFailures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    ++gFailures;
  }
}

#define CHECK(expr) Check((expr), #expr)

// A client of the caller's own that changes one operation.
class CountingClient : public RedisClient {
 public:
  CountingClient() : RedisClient(0, nullptr, false) {}
  bool delKey(const std::u16string& key) override {
    ++deletes;
    return RedisClient::delKey(key);
  }
  int deletes = 0;
};

// A complete implementation of the interface of the caller's own.
class NullClient : public RedisClientInterface {
 public:
  bool getString(const std::u16string&, std::u16string&, bool&) override { return false; }
  const char16_t* getStringRef(const std::u16string&) override { return nullptr; }
  bool setString(const std::u16string&, const std::u16string&, int32_t, bool) override {
    return false;
  }
  bool getNum(const std::u16string&, int64_t&, bool&) override { return false; }
  bool setNum(const std::u16string&, int64_t, int32_t, bool) override { return false; }
  bool getBinary(const std::u16string&, void**, uint64_t&, bool&) override { return false; }
  bool setBinary(const std::u16string&, const void*, uint64_t, int32_t, bool) override {
    return false;
  }
  uint64_t appendBinary(const std::u16string&, const void*, uint64_t) override { return ~0ULL; }
  bool delKey(const std::u16string&) override { return false; }
  bool lockKey(const std::u16string&, int32_t) override { return false; }
  bool lockedKey(const std::u16string&) override { return false; }
  bool unlockKey(const std::u16string&) override { return false; }
  bool incrKey(const std::u16string&, int64_t&) override { return false; }
  double lastCommandDuration() override { return 0.0; }
  void accDurationReset() override {}
  double accDurationGet() override { return 0.0; }
  std::u16string lastError() const override { return u"null client"; }
  bool connected() const override { return false; }
  const std::u16string& cmdParams() override { return params_; }

 private:
  std::u16string params_;
};

// An engine of the caller's own, in memory.
class MemoryEngine : public ConfigEngine {
 public:
  uint64_t getString(const std::unique_ptr<ConfigItem>&, const std::u16string&,
                     const std::u16string&, char16_t* buffer, uint64_t size,
                     const std::u16string&) override {
    if (size > 0) buffer[0] = u'\0';
    return 0;
  }
  uint64_t setString(const std::unique_ptr<ConfigItem>&, const std::u16string&,
                     const std::u16string&, const std::u16string&) override {
    return 1;
  }
  int32_t getInt(const std::unique_ptr<ConfigItem>&, const std::u16string&, int32_t def,
                 const std::u16string&) override {
    return def;
  }
  int32_t setInt(const std::unique_ptr<ConfigItem>&, const std::u16string&, int32_t,
                 const std::u16string&) override {
    return 1;
  }
  std::vector<std::u16string> allSections(const std::u16string&, bool) override { return {}; }
  std::map<std::u16string, std::u16string> allSectionData(const std::u16string&, bool,
                                                          const std::u16string&) override {
    return {};
  }
  std::u16string lastError() const override { return {}; }
  int64_t user() const { return currentUser; }  // the protected member
};

// The INI engine with one operation of the caller's own.
class LoggingIniEngine : public ConfigEngineIni {
 public:
  std::u16string lastError() const override { return u"logged"; }
};

// Every operation of a client; without a server each one fails as documented.
void CallEveryOperation(RedisClient& client) {
  std::u16string text;
  bool isNil = false;
  int64_t number = 0;
  void* data = nullptr;
  uint64_t size = 0;
  CHECK(!client.getString(u"k", text, isNil));
  CHECK(client.getStringRef(u"k") == nullptr);
  CHECK(!client.setString(u"k", u"v", 0, false));
  CHECK(!client.getNum(u"k", number, isNil));
  CHECK(!client.setNum(u"k", 1, 0, false));
  CHECK(!client.getBinary(u"k", &data, size, isNil));
  CHECK(!client.setBinary(u"k", "x", 1, 0, false));
  CHECK(client.appendBinary(u"k", "x", 1) == ~0ULL);
  CHECK(!client.delKey(u"k"));
  CHECK(!client.lockKey(u"k", 0));
  CHECK(!client.lockedKey(u"k"));
  CHECK(!client.unlockKey(u"k"));
  CHECK(!client.incrKey(u"k", number));
  CHECK(client.lastCommandDuration() >= 0.0);
  client.accDurationReset();
  CHECK(client.accDurationGet() >= 0.0);
  (void)client.lastError();
  CHECK(!client.connected());
  (void)client.cmdParams();
}

void UseRedisClasses() {
  RedisClient fromEnvironment;  // the closed port refuses at once
  CallEveryOperation(fromEnvironment);
  const char16_t* args[] = {u"-rh", u"127.0.0.1:1"};
  RedisClient fromArgs(2, args, false);
  CallEveryOperation(fromArgs);

  // Through the interface on a local object: the compiler may call the member directly.
  RedisClientInterface& asInterface = fromEnvironment;
  CHECK(asInterface.getStringRef(u"k") == nullptr);
  CHECK(dynamic_cast<RedisClient*>(&asInterface) == &fromEnvironment);

  std::unique_ptr<RedisClientInterface> owned = std::make_unique<CountingClient>();
  CHECK(!owned->delKey(u"k"));
  auto* counting = dynamic_cast<CountingClient*>(owned.get());
  CHECK(counting != nullptr && counting->deletes == 1);
  CHECK(dynamic_cast<RedisClient*>(owned.get()) != nullptr);

  std::unique_ptr<RedisClientInterface> mine = std::make_unique<NullClient>();
  CHECK(dynamic_cast<RedisClient*>(mine.get()) == nullptr);
  CHECK(mine->lastError() == u"null client");
}

void UseConfigClasses() {
  ConfigItem item(u"Environment", u"Company");
  CHECK(item.section() == u"Environment" && item.key() == u"Company" && !item.perUser());
  auto shared = std::make_unique<ConfigItem>(u"Environment", u"Company", false);

  std::unique_ptr<ConfigEngine> memory = std::make_unique<MemoryEngine>();
  memory->setCurrentUser(9);
  CHECK(memory->getCurrentUser() == 9);
  CHECK(static_cast<MemoryEngine*>(memory.get())->user() == 9);
  CHECK(dynamic_cast<ConfigEngineIni*>(memory.get()) == nullptr);

  ConfigEngineIni ini;
  ini.setCurrentUser(5);
  CHECK(ini.getCurrentUser() == 5);
  char16_t buffer[32];
  CHECK(ini.setString(shared, u"", u"Korvelan", u"abi.ini") != 0);
  CHECK(ini.getString(shared, u"", u"none", buffer, 32, u"abi.ini") == 8);
  CHECK(std::u16string(buffer) == u"Korvelan");
  CHECK(ini.setInt(shared, u"Count", 12, u"abi.ini") == 1);
  CHECK(ini.getInt(shared, u"Count", 0, u"abi.ini") == 12);
  CHECK(!ini.allSections(u"abi.ini", false).empty());
  CHECK(ini.allSectionData(u"abi.ini", false, u"Environment").count(u"Company") == 1);
  CHECK(ini.lastError().empty());
  CHECK(!ini.velmorIniPath(u"abi.ini").empty());
  CHECK(ini.userIni(u"abi.ini") != u"abi.ini");

  std::unique_ptr<ConfigEngine> logging = std::make_unique<LoggingIniEngine>();
  CHECK(logging->lastError() == u"logged");
  CHECK(dynamic_cast<ConfigEngineIni*>(logging.get()) != nullptr);

  ConfigStore store;  // VELMORBYINI is unset: INI files
  CHECK(store.setString(kCfgEnvironment_Company, u"", u"Store Ltd", u"") != 0);
  CHECK(store.getString(kCfgEnvironment_Company, u"", u"none", buffer, 32, u"") != 0);
  CHECK(std::u16string(buffer) == u"Store Ltd");
  CHECK(store.setString(u"Environment", u"Company", u"", u"Section Ltd", u"") != 0);
  CHECK(store.getString(u"Environment", u"Company", u"", u"none", buffer, 32, u"") != 0);
  CHECK(std::u16string(buffer) == u"Section Ltd");
  CHECK(store.setInt(kCfgForm_Font, u"", 3, u"") == 1);
  CHECK(store.getInt(kCfgForm_Font, u"", 0, u"") == 3);
  store.setCurrentUser(7);
  CHECK(store.getCurrentUser() == 7);
  CHECK(store.copyIniToRedisAll({}) == 0);  // the Redis engine cannot reach a server
  CHECK(store.copyRedisToIniAll({7}) == 0);
  CHECK(store.copyIniToRedisSection({}) == 1);
  CHECK(ConfigStore::iniFileName(u"given.ini", true) == u"given.ini");
  ConfigItemTable table = store.buildTable();
  CHECK(table.count(kCfgUserValues) == 1);
}

}  // namespace

int main() {
  // Private INI folders and a closed Redis port, set before the first object reads them.
  char root[] = "/tmp/kvl-abi-XXXXXX";
  if (mkdtemp(root) == nullptr) return 2;
  const std::string base = root;
  for (const char* sub : {"/windows", "/config", "/work"}) {
    if (mkdir((base + sub).c_str(), 0700) != 0) return 2;
  }
  setenv("KVL_WINDOWS_DIR", (base + "/windows").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("VELMORREDISHOST", "127.0.0.1:1", 1);
  unsetenv("VELMORBYINI");
  unsetenv("VELMORINI");
  unsetenv("VELMORINIORIG");
  if (chdir((base + "/work").c_str()) != 0) return 2;

  UseRedisClasses();
  UseConfigClasses();

  const std::string cleanup = "rm -rf '" + base + "'";
  if (std::system(cleanup.c_str()) != 0) return 2;
  std::printf("%s\n", gFailures == 0 ? "every installed class links and answers" : "failures");
  return gFailures == 0 ? 0 : 1;
}
