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

// Exported whole (type information, virtual table and every member), so that callers may
// construct it, derive from it and dynamic_cast to it.
class KORVELAN_EXPORT RedisClient : public RedisClientInterface {
 public:
  // Settings from the process environment as it is now.
  RedisClient();
  // Copies the Redis options of the argument list ("-rh", "-rn", "-rp", "-rr", "-r0".."-r9",
  // "-noini") into the process environment, then chooses an implementation when connect is true
  // or "-noini" is in the list. REQUIRES: argv holds argc NUL-terminated texts (argc <= 0: none).
  RedisClient(int64_t argc, const char16_t* const* argv, bool connect);
  ~RedisClient() override;

  bool getString(const std::u16string& key, std::u16string& value, bool& isNil) override;
  const char16_t* getStringRef(const std::u16string& key) override;
  bool setString(const std::u16string& key, const std::u16string& value, int32_t expire,
                 bool onlyIfAbsent) override;
  bool getNum(const std::u16string& key, int64_t& value, bool& isNil) override;
  bool setNum(const std::u16string& key, int64_t value, int32_t expire, bool onlyIfAbsent) override;
  bool getBinary(const std::u16string& key, void** data, uint64_t& size, bool& isNil) override;
  bool setBinary(const std::u16string& key, const void* data, uint64_t size, int32_t expire,
                 bool onlyIfAbsent) override;
  uint64_t appendBinary(const std::u16string& key, const void* data, uint64_t size) override;
  bool delKey(const std::u16string& key) override;
  bool lockKey(const std::u16string& key, int32_t timeout) override;
  bool lockedKey(const std::u16string& key) override;
  bool unlockKey(const std::u16string& key) override;
  bool incrKey(const std::u16string& key, int64_t& value) override;
  double lastCommandDuration() override;
  void accDurationReset() override;
  double accDurationGet() override;
  std::u16string lastError() const override;
  bool connected() const override;
  const std::u16string& cmdParams() override;

 private:
  // Chooses and makes the implementation; returns its connected(), false when none is made.
  KORVELAN_HIDDEN bool init();

  std::unique_ptr<RedisClientInterface> impl_;
  std::u16string emptyParams_;  // what cmdParams() refers to without an implementation
};

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_REDIS_CLIENT_H_
