// The configuration store from C++: a shared setting written to the INI file and a user's own
// INI file as another program of the suite leaves it, both copied into Redis with
// copyIniToRedisAll, then read back through a store that keeps its settings in Redis. Run by
// demo.sh, which names the Redis server (VELMORREDISHOST) and private INI folders.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "korvelan/config/config_item_key.h"
#include "korvelan/config/config_store.h"
#include "kvlredis.h"

using korvelan::config::ConfigStore;

namespace {

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

std::string Read(ConfigStore& store, ConfigItemKey key) {
  char16_t buffer[64];
  store.getString(key, u"", u"(none)", buffer, 64, u"");
  return Narrow(buffer);
}

}  // namespace

int main() {
  ::unsetenv("VELMORBYINI");  // the INI engine
  {
    ConfigStore ini;
    ini.setString(kCfgEnvironment_Company, u"", u"Copied Ltd", u"");
    // User 7's own file, in the per-user folder beside the current directory.
    const std::string userFile = Narrow(kvlInitGetUserFullPath(u"velmor.ini", 7));
    std::ofstream(userFile) << "[Form]\nFont=Courier 12\n";
    std::printf("INI company: %s\nuser 7's file %s holds Font=Courier 12\n",
                Read(ini, kCfgEnvironment_Company).c_str(), userFile.c_str());
    const uint64_t copied = ini.copyIniToRedisAll({7});
    std::printf("copyIniToRedisAll({7}) wrote %llu values\n",
                static_cast<unsigned long long>(copied));
  }
  ::setenv("VELMORBYINI", "0", 1);  // the Redis engine
  ConfigStore redis;
  redis.setCurrentUser(7);
  std::printf("Redis company: %s, Redis font of user 7: %s\n",
              Read(redis, kCfgEnvironment_Company).c_str(), Read(redis, kCfgForm_Font).c_str());
  return 0;
}
