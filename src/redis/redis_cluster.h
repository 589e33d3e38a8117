// A Redis client for the master of a group that Redis Sentinel watches. It works through one
// RedisSingle connected to the master that the Sentinels name. When it has no master, when the
// master lost its connection, or when an operation leaves an error text on the master, it asks
// the Sentinels again, builds a new RedisSingle and repeats the operation once.
//
// It also keeps subscriptions to every Sentinel's announcements of a failover, looked at without
// waiting before every operation (MasterSwitchWatch): from a leader's choice of the replica to
// promote it holds every command, for at most the client's time-out, until the new master is
// announced (it then goes there) or the failover is given up (it goes on with the old master).
// A held command that runs out of time fails unsent. A Sentinel that gives no announcements
// leaves the client working on errors alone.
//
// A command that failed is repeated on the master that the Sentinels name when it cannot have
// run, or when running it twice changes nothing; otherwise (APPEND, INCR, SET NX whose reply was
// lost) the call fails and says that its outcome is unknown.
//
// Not thread-safe: one thread at a time.
#ifndef KORVELAN_REDIS_REDIS_CLUSTER_H_
#define KORVELAN_REDIS_REDIS_CLUSTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvelan/redis/redis_client_interface.h"
#include "redis/master_switch_watch.h"
#include "redis/redis_sentinel.h"
#include "redis/redis_single.h"

namespace korvelan::redis {

class RedisCluster final : public RedisClientInterface {
 public:
  // Keeps the Sentinels in the given order and looks for a master once; succeeds either way.
  RedisCluster(const std::u16string& masterName,
               const std::vector<std::shared_ptr<RedisSentinel>>& sentinels,
               const std::u16string& password, int32_t timeout);
  ~RedisCluster() override;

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
  // Drops the master and asks the Sentinels in order for a new one; true when a connected
  // master is held afterwards.
  bool reconnect();
  // Reconnects when there is no connected master or a new one was announced, after holding for
  // a failover in progress; true when one is held.
  bool haveMaster();
  // Goes to the master that a Sentinel announced, when it answers as one; false otherwise.
  bool follow(const std::string& address);
  // The pattern of every data operation: call op on the master, and after an error text on it,
  // reconnect and call op once more.
  template <class R, class Op>
  R run(R failure, Op op);
  // The same without the repeat, for a call that fails the same way on every master.
  template <class R, class Op>
  R once(R failure, Op op);

  std::u16string cmdParamsText_;
  std::u16string masterName_;
  std::u16string error_;
  std::u16string password_;
  std::unique_ptr<RedisSingle> master_;
  std::string masterAddress_;  // "ip:port" as the Sentinels name it
  std::vector<std::shared_ptr<RedisSentinel>> sentinels_;
  int32_t timeout_;
  std::unique_ptr<MasterSwitchWatch> watch_;
};

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_REDIS_CLUSTER_H_
