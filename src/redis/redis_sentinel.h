// One Redis Sentinel server, asked for the address of the current master of a named group.
// Every lookup opens its own connection and closes it before returning; nothing is cached.
// Held by shared ownership; used by one thread at a time.
#ifndef KORVELAN_REDIS_REDIS_SENTINEL_H_
#define KORVELAN_REDIS_REDIS_SENTINEL_H_

#include <sys/time.h>

#include <cstdint>
#include <memory>
#include <string>

#include "redis/hiredis_ptr.h"

namespace korvelan::redis {

class MasterSwitchWatch;

class RedisSentinel {
 public:
  // address: "host:port". Without a colon, or with the colon first, the Sentinel is
  // unconfigured and every lookup fails without contacting anything. Throws
  // std::invalid_argument (no digits) or std::out_of_range (beyond 32 bits) when the port text
  // is no number.
  RedisSentinel(const std::u16string& address, const std::u16string& masterName, int32_t timeout);

  // "host:port" of the Sentinel itself.
  std::u16string address() const;
  // True with "ip:port" of the master in result; false with result untouched and the reason in
  // lastError().
  bool masterAddress(std::string& result);
  // "sentinel: <host>: <text of the last failed lookup>".
  std::u16string lastError() const;
  // A subscription of its own to the Sentinel's announcements of a new master, made within the
  // connect time-out without waiting for the Sentinel's answer; null when no connection could be
  // made. Changes nothing in this object.
  std::unique_ptr<MasterSwitchWatch> watchSwitches() const;

 private:
  std::string host_;
  std::string masterName_;
  std::string error_;
  int32_t port_ = 0;
  timeval connectTimeout_{};
};

// A Sentinel's "+switch-master" announcements for one group, looked at without ever waiting:
// only what has arrived is read. It ends, for good, when the connection closes, when the
// Sentinel refuses the subscription or when it answers anything that is no part of one.
class MasterSwitchWatch {
 public:
  MasterSwitchWatch(ContextPtr context, std::string masterName);

  // True when the Sentinel has announced a new master for the group since the last call. One
  // poll with no wait when nothing has arrived.
  bool switched();
  bool open() const { return context_ != nullptr; }

 private:
  enum class Message { kOther, kSwitch, kNoSubscription };
  Message classify(const redisReply& reply) const;

  ContextPtr context_;
  std::string masterName_;
};

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_REDIS_SENTINEL_H_
