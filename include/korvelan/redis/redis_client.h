// The Redis client that callers hold. It chooses one implementation once, at construction, from
// the Redis settings in the process environment (VELMORREDISHOST, VELMORREDISPASSWORD,
// VELMORREDISTIMEOUT, VELMORREDISCLUSTERNAME, VELMORREDISSENTINEL0..9, VELMORBYINI, VELMORNET):
// a client of one server, or a client of the master that Redis Sentinel names. Every operation
// forwards to it unchanged. A client without an implementation answers every operation with its
// failure value.
//
// A client serves one thread at a time. Construction may block on the network for up to the
// connect time-out (6 seconds unless configured).
#ifndef KORVELAN_REDIS_REDIS_CLIENT_H_
#define KORVELAN_REDIS_REDIS_CLIENT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "korvelan/export.h"
#include "korvelan/redis/redis_client_interface.h"

namespace korvelan::redis {

class RedisClient : public RedisClientInterface {
 public:
  // Settings from the process environment as it is now.
  KORVELAN_EXPORT RedisClient();
  // Copies the Redis options of the argument list ("-rh", "-rn", "-rp", "-rr", "-r0".."-r9",
  // "-noini") into the process environment, then chooses an implementation when connect is true
  // or "-noini" is in the list. REQUIRES: argv holds argc NUL-terminated texts (argc <= 0: none).
  KORVELAN_EXPORT RedisClient(int64_t argc, const char16_t* const* argv, bool connect);
  KORVELAN_EXPORT ~RedisClient() override;

  KORVELAN_EXPORT bool getString(const std::u16string& key, std::u16string& value,
                                 bool& isNil) override;
  // Not exported: reach it through RedisClientInterface.
  const char16_t* getStringRef(const std::u16string& key) override;
  KORVELAN_EXPORT bool setString(const std::u16string& key, const std::u16string& value,
                                 int32_t expire, bool onlyIfAbsent) override;
  KORVELAN_EXPORT bool getNum(const std::u16string& key, int64_t& value, bool& isNil) override;
  KORVELAN_EXPORT bool setNum(const std::u16string& key, int64_t value, int32_t expire,
                              bool onlyIfAbsent) override;
  KORVELAN_EXPORT bool getBinary(const std::u16string& key, void** data, uint64_t& size,
                                 bool& isNil) override;
  KORVELAN_EXPORT bool setBinary(const std::u16string& key, const void* data, uint64_t size,
                                 int32_t expire, bool onlyIfAbsent) override;
  KORVELAN_EXPORT uint64_t appendBinary(const std::u16string& key, const void* data,
                                        uint64_t size) override;
  KORVELAN_EXPORT bool delKey(const std::u16string& key) override;
  KORVELAN_EXPORT bool lockKey(const std::u16string& key, int32_t timeout) override;
  KORVELAN_EXPORT bool lockedKey(const std::u16string& key) override;
  KORVELAN_EXPORT bool unlockKey(const std::u16string& key) override;
  KORVELAN_EXPORT bool incrKey(const std::u16string& key, int64_t& value) override;
  KORVELAN_EXPORT double lastCommandDuration() override;
  KORVELAN_EXPORT void accDurationReset() override;
  KORVELAN_EXPORT double accDurationGet() override;
  KORVELAN_EXPORT std::u16string lastError() const override;
  KORVELAN_EXPORT bool connected() const override;
  KORVELAN_EXPORT const std::u16string& cmdParams() override;

 private:
  // Chooses and makes the implementation; returns its connected(), false when none is made.
  bool init();

  std::unique_ptr<RedisClientInterface> impl_;
  std::u16string emptyParams_;  // what cmdParams() refers to without an implementation
};

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_REDIS_CLIENT_H_
